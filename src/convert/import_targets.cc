// The import targets, one data table each: the header the importer expects, which values take
// which seats, and the words it uses for their kinds. A fourth target, or a header set in another
// language, is one more table here.
#include <array>

#include "convert/import_layout.h"

namespace cardcsv {

namespace {

// Components of N and ADR.
constexpr size_t kFamily = 0, kGiven = 1, kAdditional = 2, kPrefix = 3, kSuffix = 4;
// Zero-based positions in the order in which the vCard standard writes the components of ADR. The
// tables below index a value's parts with them, so a changed number would put a street under a
// city header.
constexpr size_t kPobox = 0, kExtended = 1, kStreet = 2, kCity = 3, kRegion = 4, kPostcode = 5,
                 kCountry = 6;
// Components of ORG: for "Acme;Sales;West" the name is "Acme" and the unit "Sales". No column in
// these tables reads the third component or a later one.
constexpr size_t kOrgName = 0, kOrgUnit = 1;

// The other column builders start from this one and then change the field. Header and pool are
// kept as views, so callers must pass text that outlives the column, as the string literals here
// do. Seats count from 0.
LayoutColumn value(std::string_view header, std::string_view pool, size_t seat = 0) {
  LayoutColumn column;
  column.header = header;
  column.pool = pool;
  column.seat = seat;
  return column;
}

// Keeps a place in the header for a column that no pool feeds. Leaving such a column out would
// move the cells after it to other positions than the importer's layout has.
LayoutColumn empty(std::string_view header) {
  return value(header, "");
}

// The component comes before the seat because most callers want the first seat and leave the seat
// out.
LayoutColumn part(std::string_view header, std::string_view pool, size_t component,
                  size_t seat = 0) {
  LayoutColumn column = value(header, pool, seat);
  column.field = Field::Part;
  // The braces make a list of one element that holds the component's index, not a list of that
  // many elements.
  column.parts = {component};
  return column;
}

// Takes a finished column, so it can wrap the result of any builder. The fallback is the name of a
// pool and must be spelled as in the target's own pools.
LayoutColumn with_fallback(LayoutColumn column, std::string_view fallback) {
  column.fallback = fallback;
  return column;
}

// Sets only the kind. Part, Parts, StreetLine, Date, List and Fixed also need an index, a form or
// a text, which their own builders add; Label and NameAndValue need nothing more and are made
// directly with this.
LayoutColumn field(std::string_view header, std::string_view pool, Field kind, size_t seat = 0) {
  LayoutColumn column = value(header, pool, seat);
  column.field = kind;
  return column;
}

// Takes no seat, so the column shows the pool's first one. Several date columns can therefore show
// the same value in different forms, as Thunderbird's year, month and day do.
LayoutColumn date(std::string_view header, std::string_view pool, DateForm form) {
  LayoutColumn column = field(header, pool, Field::Date);
  column.date = form;
  return column;
}

// A list reads every value of its pool instead of one seat, which is why the pools listed here are
// declared with 0 seats.
LayoutColumn list(std::string_view header, std::string_view pool, std::string_view separator,
                  std::string_view extra = {}) {
  LayoutColumn column = field(header, pool, Field::List);
  column.text = separator;
  column.extra = extra;
  return column;
}

// The seat has no default, so that each call names the one it goes with: the text must appear only
// beside a value that is really there.
LayoutColumn fixed(std::string_view header, std::string_view pool, std::string_view text,
                   size_t seat) {
  LayoutColumn column = field(header, pool, Field::Fixed, seat);
  column.text = text;
  return column;
}

// Here the one entry in parts is a line number from 0, not a component index as it is for Part.
LayoutColumn street_line(std::string_view header, std::string_view pool, size_t line) {
  LayoutColumn column = field(header, pool, Field::StreetLine);
  column.parts = {line};
  return column;
}

// The order of the components is the order in the cell. With {kExtended, kPobox} and ", ", "Suite
// 5" and "Box 12" give "Suite 5, Box 12"; without a box the cell is just "Suite 5", with no
// separator.
LayoutColumn parts(std::string_view header, std::string_view pool, std::vector<size_t> components,
                   std::string_view separator) {
  LayoutColumn column = field(header, pool, Field::Parts);
  column.parts = std::move(components);
  column.text = separator;
  return column;
}

// With the defaults a rule takes every key of its properties whatever the types, has one seat,
// passes nothing on and has no words for kinds.
PoolRule pool(std::string_view name, std::vector<std::string_view> properties,
              std::vector<std::string_view> types = {}, size_t seats = 1,
              std::string_view overflow = {}, std::vector<LabelWord> labels = {}) {
  // The values are matched to the members of PoolRule by position, so this list must follow the
  // order in which the struct declares them. links_only is left at its default, false.
  return PoolRule{name,     std::move(properties), std::move(types), seats,
                  overflow, std::move(labels)};
}

// Google's Photo column takes a link to a picture, never a file's path.
PoolRule links_only(PoolRule rule) {
  rule.links_only = true;
  return rule;
}

// Builds Google's table: fixed columns first, then numbered groups whose count depends on the
// cards. No property stands in two pools, so the order of the pools does not decide who takes a
// key; the order of the label words does matter.
ImportTarget google() {
  ImportTarget target;
  target.name = "google";
  target.preferred_mark = true;
  // The first entry whose types all match wins, so the entry without types must stay last, or it
  // would hide those after it. A value with both HOME and WORK is labelled "Home".
  const std::vector<LabelWord> home_work = {{{"HOME"}, "Home"}, {{"WORK"}, "Work"}, {{}, "Other"}};
  // Pools read by a numbered group have kCountedSeats. In the phone words the fax pairs stand
  // before plain WORK and HOME, so FAX with WORK gives "Work Fax" and not "Work"; FAX alone
  // matches none of them and falls to "Other", and CELL with WORK gives "Mobile".
  target.pools = {
      pool("name", {"N"}),
      pool("full-name", {"FN"}),
      pool("phonetic-first", {"X-PHONETIC-FIRST-NAME"}),
      pool("phonetic-middle", {"X-PHONETIC-MIDDLE-NAME"}),
      pool("phonetic-last", {"X-PHONETIC-LAST-NAME"}),
      pool("nickname", {"NICKNAME"}),
      pool("org", {"ORG"}),
      pool("title", {"TITLE"}),
      pool("bday", {"BDAY"}),
      pool("note", {"NOTE"}),
      links_only(pool("photo", {"PHOTO"})),
      pool("categories", {"CATEGORIES"}, {}, 0),
      pool("email", {"EMAIL"}, {}, kCountedSeats, {}, home_work),
      pool("phone", {"TEL"}, {}, kCountedSeats, {},
           {{{"CELL"}, "Mobile"},
            {{"FAX", "HOME"}, "Home Fax"},
            {{"FAX", "WORK"}, "Work Fax"},
            {{"PAGER"}, "Pager"},
            {{"MAIN"}, "Main"},
            {{"WORK"}, "Work"},
            {{"HOME"}, "Home"},
            {{}, "Other"}}),
      pool("address", {"ADR"}, {}, kCountedSeats, {}, home_work),
      pool("website", {"URL"}, {}, kCountedSeats, {},
           {{{"HOME"}, "Home Page"},
            {{"WORK"}, "Work"},
            {{"BLOG"}, "Blog"},
            {{"PROFILE"}, "Profile"},
            {{}, "Other"}}),
      pool("relation", {"RELATED", "X-ABRELATEDNAMES"}, {}, kCountedSeats, {},
           {{{"SPOUSE"}, "Spouse"},
            {{"CHILD"}, "Child"},
            {{"PARENT"}, "Parent"},
            {{"FRIEND"}, "Friend"},
            {{}, "Other"}}),
      pool("event", {"ANNIVERSARY", "X-ABDATE"}, {}, kCountedSeats, {}, {{{}, "Anniversary"}}),
  };
  // The order here is the order of the header. A card with an FN but no N still gets a First Name,
  // since the full name stands in for the empty seat, while Middle Name and Last Name stay empty.
  target.columns = {
      with_fallback(part("First Name", "name", kGiven), "full-name"),
      part("Middle Name", "name", kAdditional),
      part("Last Name", "name", kFamily),
      value("Phonetic First Name", "phonetic-first"),
      value("Phonetic Middle Name", "phonetic-middle"),
      value("Phonetic Last Name", "phonetic-last"),
      part("Name Prefix", "name", kPrefix),
      part("Name Suffix", "name", kSuffix),
      value("Nickname", "nickname"),
      empty("File As"),
      part("Organization Name", "org", kOrgName),
      value("Organization Title", "title"),
      part("Organization Department", "org", kOrgUnit),
      date("Birthday", "bday", DateForm::Iso),
      value("Notes", "note"),
      value("Photo", "photo"),
      list("Labels", "categories", " ::: ", "* myContacts"),
  };
  // Makes the label column and then the value column, both without a pool; group fills that in and
  // relies on this order.
  const auto labelled = [](std::string_view label, std::string_view value_header) {
    return std::vector<LayoutColumn>{field(label, "", Field::Label), value(value_header, "")};
  };
  // Written out because an address spreads one value over nine columns. They all name the same
  // pool, and each "#" becomes the seat's number, so two seats give eighteen columns.
  std::vector<LayoutColumn> address = {
      field("Address # - Label", "address", Field::Label),
      value("Address # - Formatted", "address"),
      part("Address # - Street", "address", kStreet),
      part("Address # - City", "address", kCity),
      part("Address # - PO Box", "address", kPobox),
      part("Address # - Region", "address", kRegion),
      part("Address # - Postal Code", "address", kPostcode),
      part("Address # - Country", "address", kCountry),
      part("Address # - Extended Address", "address", kExtended),
  };
  // Makes a numbered group of two columns that share one pool. The pool name is set on both
  // columns and on the group itself, and the three must agree.
  const auto group = [&labelled](std::string_view pool, std::string_view label,
                                 std::string_view value_header, Field value_field) {
    std::vector<LayoutColumn> columns = labelled(label, value_header);
    for (LayoutColumn& column : columns)
      column.pool = pool;
    // Index 1 is the value column, as labelled orders them. For events this makes it a Date, whose
    // form stays at the default, Iso.
    columns[1].field = value_field;
    return ColumnGroup{pool, columns};
  };
  // Groups follow the fixed columns in this order. If the fullest card has three phone numbers,
  // the phone group gives six columns, Phone 1 - Label to Phone 3 - Value.
  target.groups = {
      group("email", "E-mail # - Label", "E-mail # - Value", Field::Value),
      group("phone", "Phone # - Label", "Phone # - Value", Field::Value),
      ColumnGroup{"address", address},
      group("website", "Website # - Label", "Website # - Value", Field::Value),
      group("relation", "Relation # - Label", "Relation # - Value", Field::Value),
      group("event", "Event # - Label", "Event # - Value", Field::Date),
  };
  return target;
}

// The street, city, region, postal code and country of one of Outlook's three addresses.
void add_outlook_address(std::vector<LayoutColumn>& columns, std::string_view pool,
                         const std::array<std::string_view, 7>& headers) {
  // Headers are matched by position: three street lines, then city, region, postal code and
  // country. An array given fewer than seven names would still compile and leave the last headers
  // empty. The post office box has its own column further on in Outlook's header.
  columns.push_back(street_line(headers[0], pool, 0));
  columns.push_back(street_line(headers[1], pool, 1));
  columns.push_back(street_line(headers[2], pool, 2));
  columns.push_back(part(headers[3], pool, kCity));
  columns.push_back(part(headers[4], pool, kRegion));
  columns.push_back(part(headers[5], pool, kPostcode));
  columns.push_back(part(headers[6], pool, kCountry));
}

// The order of the TEL rules decides, since the first match takes the key. The fax rules stand
// before WORK and HOME, so a work fax never lands among the business phones, and CELL stands
// before WORK, so a work mobile goes to Mobile Phone. other-phone and other-address match every
// key of their property and so must come after the rules with types.
std::vector<PoolRule> outlook_pools() {
  // Overflow moves what finds no seat: of three work numbers two fill Business Phone and Business
  // Phone 2, and the third tries Other Phone. That pool has one seat and no overflow, so what is
  // left after it is counted as unplaced. The fax pools pass nothing on, which keeps a second fax
  // out of the phone columns.
  return {
      pool("name", {"N"}),
      pool("full-name", {"FN"}),
      pool("org", {"ORG"}),
      pool("title", {"TITLE"}),
      pool("role", {"ROLE"}),
      pool("business-fax", {"TEL"}, {"FAX", "WORK"}),
      pool("home-fax", {"TEL"}, {"FAX", "HOME"}),
      pool("other-fax", {"TEL"}, {"FAX"}),
      pool("mobile", {"TEL"}, {"CELL"}, 1, "other-phone"),
      pool("pager", {"TEL"}, {"PAGER"}, 1, "other-phone"),
      pool("car", {"TEL"}, {"CAR"}, 1, "other-phone"),
      pool("isdn", {"TEL"}, {"ISDN"}, 1, "other-phone"),
      pool("tty", {"TEL"}, {"TEXTPHONE"}, 1, "other-phone"),
      pool("business-phone", {"TEL"}, {"WORK"}, 2, "other-phone"),
      pool("home-phone", {"TEL"}, {"HOME"}, 2, "other-phone"),
      pool("primary-phone", {"TEL"}, {"MAIN"}, 1, "other-phone"),
      pool("other-phone", {"TEL"}),
      pool("email", {"EMAIL"}, {}, 3),
      pool("business-address", {"ADR"}, {"WORK"}, 1, "other-address"),
      pool("home-address", {"ADR"}, {"HOME"}, 1, "other-address"),
      pool("other-address", {"ADR"}),
      pool("web", {"URL"}),
      pool("bday", {"BDAY"}),
      pool("anniversary", {"ANNIVERSARY"}),
      pool("note", {"NOTE"}),
      pool("categories", {"CATEGORIES"}, {}, 0),
      pool("gender", {"GENDER"}),
  };
}

// Builds Outlook's table, which has no numbered groups: its header is the same for every set of
// cards, and further values overflow or are counted.
ImportTarget outlook() {
  ImportTarget target;
  target.name = "outlook";
  target.quote_header = true;
  target.bom = true;
  target.crlf_in_cells = true;
  // The E-mail Display Name columns take the name in front of the brackets from this pool. The
  // other two targets have no NameAndValue column and leave it unset.
  target.full_name_pool = "full-name";
  target.pools = outlook_pools();
  std::vector<LayoutColumn>& c = target.columns;
  // This assignment replaces the whole list, so it must come before the calls that append to it.
  c = {
      part("Title", "name", kPrefix),
      with_fallback(part("First Name", "name", kGiven), "full-name"),
      part("Middle Name", "name", kAdditional),
      part("Last Name", "name", kFamily),
      part("Suffix", "name", kSuffix),
      part("Company", "org", kOrgName),
      part("Department", "org", kOrgUnit),
      value("Job Title", "title"),
  };
  // Each call appends seven columns, so the order of the three calls is the order of the addresses
  // in the header.
  add_outlook_address(c, "business-address",
                      {"Business Street", "Business Street 2", "Business Street 3", "Business City",
                       "Business State", "Business Postal Code", "Business Country/Region"});
  add_outlook_address(c, "home-address",
                      {"Home Street", "Home Street 2", "Home Street 3", "Home City", "Home State",
                       "Home Postal Code", "Home Country/Region"});
  add_outlook_address(c, "other-address",
                      {"Other Street", "Other Street 2", "Other Street 3", "Other City",
                       "Other State", "Other Postal Code", "Other Country/Region"});
  // Seats count from 0 while the headers count from 1: "Business Phone 2" is seat 1 and "E-mail 3
  // Address" is seat 2. The three columns of one e-mail must name the same seat, or the type and
  // display name would describe another address.
  const std::vector<LayoutColumn> rest = {
      empty("Assistant's Phone"),
      value("Business Fax", "business-fax"),
      value("Business Phone", "business-phone", 0),
      value("Business Phone 2", "business-phone", 1),
      empty("Callback"),
      value("Car Phone", "car"),
      empty("Company Main Phone"),
      value("Home Fax", "home-fax"),
      value("Home Phone", "home-phone", 0),
      value("Home Phone 2", "home-phone", 1),
      value("ISDN", "isdn"),
      value("Mobile Phone", "mobile"),
      value("Other Fax", "other-fax"),
      value("Other Phone", "other-phone"),
      value("Pager", "pager"),
      value("Primary Phone", "primary-phone"),
      empty("Radio Phone"),
      value("TTY/TDD Phone", "tty"),
      empty("Telex"),
      empty("Account"),
      date("Anniversary", "anniversary", DateForm::MonthDayYear),
      empty("Assistant's Name"),
      empty("Billing Information"),
      date("Birthday", "bday", DateForm::MonthDayYear),
      part("Business Address PO Box", "business-address", kPobox),
      list("Categories", "categories", ";"),
      empty("Children"),
      empty("Directory Server"),
      value("E-mail Address", "email", 0),
      fixed("E-mail Type", "email", "SMTP", 0),
      field("E-mail Display Name", "email", Field::NameAndValue, 0),
      value("E-mail 2 Address", "email", 1),
      fixed("E-mail 2 Type", "email", "SMTP", 1),
      field("E-mail 2 Display Name", "email", Field::NameAndValue, 1),
      value("E-mail 3 Address", "email", 2),
      fixed("E-mail 3 Type", "email", "SMTP", 2),
      field("E-mail 3 Display Name", "email", Field::NameAndValue, 2),
      value("Gender", "gender"),
      empty("Government ID Number"),
      empty("Hobby"),
      part("Home Address PO Box", "home-address", kPobox),
      empty("Initials"),
      empty("Internet Free Busy"),
      empty("Keywords"),
      empty("Language"),
      empty("Location"),
      empty("Manager's Name"),
      empty("Mileage"),
      value("Notes", "note"),
      empty("Office Location"),
      empty("Organizational ID Number"),
      part("Other Address PO Box", "other-address", kPobox),
      empty("Priority"),
      empty("Private"),
      value("Profession", "role"),
      empty("Referred By"),
      empty("Sensitivity"),
      empty("Spouse"),
      empty("User 1"),
      empty("User 2"),
      empty("User 3"),
      empty("User 4"),
      value("Web Page", "web"),
  };
  c.insert(c.end(), rest.begin(), rest.end());
  return target;
}

// The street, second line, city, region, postal code and country of one of Thunderbird's two
// addresses; the second line holds the extended address and the post office box.
void add_thunderbird_address(std::vector<LayoutColumn>& columns, std::string_view pool,
                             const std::array<std::string_view, 6>& headers) {
  columns.push_back(part(headers[0], pool, kStreet));
  // A post office box has no column of its own in this layout, so it shares the second line with
  // the extended address.
  columns.push_back(parts(headers[1], pool, {kExtended, kPobox}, ", "));
  columns.push_back(part(headers[2], pool, kCity));
  columns.push_back(part(headers[3], pool, kRegion));
  columns.push_back(part(headers[4], pool, kPostcode));
  columns.push_back(part(headers[5], pool, kCountry));
}

// Builds Thunderbird's table. The header is not quoted, there is no byte-order mark and line feeds
// in cells stay as they are, since those flags keep their defaults.
ImportTarget thunderbird() {
  ImportTarget target;
  target.name = "thunderbird";
  // The rules without types, other-phone and other-address, have 0 seats and only pass values on:
  // a number without a type goes to Home Phone if that seat is free. A second mobile or work
  // number has no overflow and is counted. The eleven messenger properties of "im" compete for one
  // seat.
  target.pools = {
      pool("name", {"N"}),
      pool("full-name", {"FN"}),
      pool("nickname", {"NICKNAME"}),
      pool("email", {"EMAIL"}, {}, 2),
      pool("im", {"IMPP", "X-AIM", "X-ICQ", "X-JABBER", "X-MSN", "X-YAHOO", "X-SKYPE",
                  "X-SKYPE-USERNAME", "X-GOOGLE-TALK", "X-GADUGADU", "X-QQ"}),
      pool("fax", {"TEL"}, {"FAX"}),
      pool("pager", {"TEL"}, {"PAGER"}),
      pool("mobile", {"TEL"}, {"CELL"}),
      pool("work-phone", {"TEL"}, {"WORK"}),
      pool("home-phone", {"TEL"}, {"HOME"}),
      pool("other-phone", {"TEL"}, {}, 0, "home-phone"),
      pool("home-address", {"ADR"}, {"HOME"}),
      pool("work-address", {"ADR"}, {"WORK"}),
      pool("other-address", {"ADR"}, {}, 0, "home-address"),
      pool("title", {"TITLE"}),
      pool("org", {"ORG"}),
      pool("web", {"URL"}, {}, 2),
      pool("bday", {"BDAY"}),
      pool("note", {"NOTE"}),
  };
  std::vector<LayoutColumn>& c = target.columns;
  // Assigned before the two address calls below, which append to the same list.
  c = {
      part("First Name", "name", kGiven), part("Last Name", "name", kFamily),
      value("Display Name", "full-name"), value("Nickname", "nickname"),
      value("Primary Email", "email", 0), value("Secondary Email", "email", 1),
      value("Screen Name", "im"),         value("Work Phone", "work-phone"),
      value("Home Phone", "home-phone"),  value("Fax Number", "fax"),
      value("Pager Number", "pager"),     value("Mobile Number", "mobile"),
  };
  add_thunderbird_address(c, "home-address",
                          {"Home Address", "Home Address 2", "Home City", "Home State",
                           "Home ZipCode", "Home Country"});
  add_thunderbird_address(c, "work-address",
                          {"Work Address", "Work Address 2", "Work City", "Work State",
                           "Work ZipCode", "Work Country"});
  // The three birth columns read the same seat and each shows one piece of the date. Department
  // comes before Organization, so the component indexes run 1, then 0.
  const std::vector<LayoutColumn> rest = {
      value("Job Title", "title"),
      part("Department", "org", kOrgUnit),
      part("Organization", "org", kOrgName),
      value("Web Page 1", "web", 0),
      value("Web Page 2", "web", 1),
      date("Birth Year", "bday", DateForm::Year),
      date("Birth Month", "bday", DateForm::Month),
      date("Birth Day", "bday", DateForm::Day),
      empty("Custom 1"),
      empty("Custom 2"),
      empty("Custom 3"),
      empty("Custom 4"),
      value("Notes", "note"),
  };
  c.insert(c.end(), rest.begin(), rest.end());
  return target;
}

// Built on the first call and never changed afterwards, so pointers to its elements stay valid
// until static objects are destroyed. The order here is the order in which import_target_names
// lists the targets.
const std::vector<ImportTarget>& targets() {
  static const std::vector<ImportTarget> all = {google(), outlook(), thunderbird()};
  return all;
}

}  // namespace

// The comparison is exact, so "Google" finds nothing. The pointer refers to the shared table, and
// the caller must not delete it.
const ImportTarget* find_import_target(std::string_view name) {
  for (const ImportTarget& target : targets()) {
    if (target.name == name) return &target;
  }
  return nullptr;
}

std::vector<std::string_view> import_target_names() {
  std::vector<std::string_view> names;
  for (const ImportTarget& target : targets())
    names.push_back(target.name);
  return names;
}

}  // namespace cardcsv
