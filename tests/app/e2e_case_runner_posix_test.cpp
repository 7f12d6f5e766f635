// The runner of the end-to-end cases (e2e_case_runner.h): registers the code cases and the case
// files of tests/app/cases, and runs a case file's runs against the stand-in market.

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "app/e2e_case_runner.h"

namespace e2e {
namespace {

using util::JsonValue;

// `value` as compact JSON text: members in their order, numbers as they were written.
std::string jsonOf(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Bool:
    // Booleans are held as text too, which is why flags elsewhere are compared with "true" or
    // "false".
    case JsonValue::Kind::Number:
      return value.text;
    case JsonValue::Kind::String: {
      std::string out = "\"";
      // Unsigned, so that the bytes of a UTF-8 character (0x80 and up) are not negative and do not
      // fall into the control branch below; they are copied unchanged.
      for (unsigned char c : value.text) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 0x20) {
          const char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
      }
      return out + "\"";
    }
    case JsonValue::Kind::Array: {
      std::string out = "[";
      for (const JsonValue& e : value.elements) {
        // A size of 1 means that only the bracket is there yet, so the first element gets no comma
        // before it.
        out += (out.size() == 1 ? "" : ",") + jsonOf(e);
      }
      return out + "]";
    }
    case JsonValue::Kind::Object: {
      std::string out = "{";
      for (const auto& [name, member] : value.members) {
        // The member's name goes through the string branch as a value of its own, so it is quoted
        // and escaped like other text.
        JsonValue key;
        key.kind = JsonValue::Kind::String;
        key.text = name;
        out += (out.size() == 1 ? "" : ",") + jsonOf(key) + ":" + jsonOf(member);
      }
      return out + "}";
    }
  }
  return "null";
}

// The stand-in's script: every member "json" of an object becomes "body", its value's JSON text.
JsonValue scriptOf(const JsonValue& value) {
  // Works on a copy, so the case keeps its "json" members and can serve as defaults for later
  // runs.
  JsonValue out = value;
  for (auto& element : out.elements) {
    element = scriptOf(element);
  }
  for (auto& [name, member] : out.members) {
    // Applies at every depth that the recursion reaches: {"json": {"a": 1}} becomes {"body":
    // "{\"a\":1}"}. The value under "json" is turned into text whole and not descended into, so a
    // "json" member inside it keeps its name.
    if (name == "json") {
      JsonValue body;
      body.kind = JsonValue::Kind::String;
      // Must come before `member` is overwritten below, as the text is made from it.
      body.text = jsonOf(member);
      name = "body";
      member = body;
    } else {
      member = scriptOf(member);
    }
  }
  return out;
}

// The JSON object a file holds, or nullopt when no value can be read or the value is not an
// object. registerCaseFiles turns nullopt into a failing test instead of leaving the file out.
std::optional<JsonValue> readJsonFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto value = util::readLeadingValue(text.str());
  if (!value || value->kind != JsonValue::Kind::Object) {
    return std::nullopt;
  }
  return value;
}

// `run` with the members of `defaults` it lacks.
JsonValue withDefaults(JsonValue run, const JsonValue& defaults) {
  for (const auto& [name, member] : defaults.members) {
    // A member the run has wins whole, with no merging inside it: a run with its own "expect" gets
    // nothing from the case's "expect". "runs" is left out because it is the list the run came
    // from.
    if (name != "runs" && util::memberOf(run, name) == nullptr) {
      run.members.emplace_back(name, member);
    }
  }
  return run;
}

// A piece of output: a text, or lines each ended with "\n".
std::string pieceOf(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::Array) {
    // A number or boolean gives its text as written, so 0.29 in an expected row compares as
    // "0.29".
    return value.text;
  }
  std::string out;
  for (const JsonValue& line : value.elements) {
    out += line.text + "\n";
  }
  return out;
}

// The elements of a list member as texts, each through pieceOf, so an element may itself be a list
// of lines. A missing member (null) gives an empty list, and a loop over it checks nothing.
std::vector<std::string> textsOf(const JsonValue* value) {
  std::vector<std::string> out;
  for (const JsonValue& e : value ? util::listOf(*value) : std::vector<JsonValue>{}) {
    out.push_back(pieceOf(e));
  }
  return out;
}

// The elements of a list member (none when it is missing).
std::vector<JsonValue> textsOfPairs(const JsonValue* value) {
  return value ? value->elements : std::vector<JsonValue>{};
}

// std::stoll reads the leading whole number and ignores what follows (2.5 counts as 2); a text
// that does not begin with a number throws.
long long numberOf(const JsonValue& value) {
  return std::stoll(value.text);
}

// A data case: the runs of one case file.
class FileCase : public EndToEnd {
 public:
  FileCase(JsonValue kase, std::string file, bool shortWaits)
      : case_(std::move(kase)), file_(std::move(file)) {
    // Done while the object is built, so the setting is in place before the test framework calls
    // SetUp.
    if (shortWaits) {
      useShortWaits();
    }
  }

  void TestBody() override {
    // The checks below are shared by all data cases, so a failure's source line does not tell
    // which case failed; the trace adds the file, and further down the run, counted from 1.
    SCOPED_TRACE(file_);
    const JsonValue* runs = util::memberOf(case_, "runs");
    if (runs == nullptr) {
      runOne(case_);
      return;
    }
    for (std::size_t i = 0; i < runs->elements.size(); ++i) {
      SCOPED_TRACE("run " + std::to_string(i + 1));
      // An ASSERT that fails in runOne or check leaves just that function, so the remaining runs
      // still take place. The runs share this fixture and its scratch folder.
      runOne(withDefaults(runs->elements[i], case_));
    }
  }

 private:
  void runOne(const JsonValue& run) {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    // "script" wins over "market" when both are there, also when one of them came from the case's
    // defaults: a run's own "market" has no effect under a case that gives a "script".
    if (const JsonValue* script = util::memberOf(run, "script")) {
      market.script(jsonOf(scriptOf(*script)));
    } else if (const JsonValue* settings = util::memberOf(run, "market")) {
      market.script(model(jsonOf(*settings)));
    }
    // A run can write false here to undo a true in the case's defaults.
    if (const JsonValue* stopped = util::memberOf(run, "marketStopped");
        stopped && stopped->text == "true") {
      market.stop();
    }
    if (const JsonValue* cookies = util::memberOf(run, "cookies")) {
      dir_.write("work/cookies.txt", jsonOf(*cookies));
    }
    const JsonValue* config = util::memberOf(run, "config");
    writeConfig(config ? config->text : "httpProxy: 0\ninterval: 0\n");
    // A full copy, put back after the run, so that one run's "env" does not reach the next.
    const std::map<std::string, std::string> env = env_;
    if (const JsonValue* more = util::memberOf(run, "env")) {
      for (const auto& [name, value] : more->members) {
        env_[name] = value.text;
      }
    }
    const JsonValue* rows = util::memberOf(run, "rows");
    // Without "rows" the workbook is still written, with no data rows, so nothing stays from the
    // run before.
    writeWorkbook(rows ? jsonOf(*rows) : "[]");
    // Qualified because the parameter `run` hides the fixture's method of that name.
    auto r = EndToEnd::run(market);
    env_ = env;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    if (const JsonValue* expect = util::memberOf(run, "expect")) {
      check(*expect, r, market);
    }
  }

  // Compares one finished run with its "expect". A missing member is not checked. A failed EXPECT
  // lets the later checks go on, while a failed ASSERT here skips the rest of them.
  void check(const JsonValue& expect, const testsupport::ProcessResult& r,
             const testsupport::StandIn& market) {
    for (const std::string& piece : textsOf(util::memberOf(expect, "console"))) {
      EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n--- in:\n" << r.out;
    }
    for (const std::string& piece : textsOf(util::memberOf(expect, "consoleLacks"))) {
      EXPECT_EQ(r.out.find(piece), std::string::npos) << piece << "\n--- in:\n" << r.out;
    }
    for (const JsonValue& c : textsOfPairs(util::memberOf(expect, "consoleCount"))) {
      const std::string piece = pieceOf(c.elements.at(0));
      long long n = 0;
      // The search resumes one byte after the last hit, so overlapping hits count: "aa" is found
      // twice in "aaa".
      for (std::size_t at = r.out.find(piece); at != std::string::npos;
           at = r.out.find(piece, at + 1)) {
        ++n;
      }
      EXPECT_EQ(n, numberOf(c.elements.at(1))) << piece << "\n--- in:\n" << r.out;
    }
    // Output without a newline is kept whole: find gives npos, and npos + 1 wraps to 0.
    const std::string afterBanner = maskDuration(r.out.substr(r.out.find('\n') + 1));
    if (const JsonValue* whole = util::memberOf(expect, "afterBanner")) {
      EXPECT_EQ(afterBanner, pieceOf(*whole));
    }
    if (const JsonValue* start = util::memberOf(expect, "afterBannerStarts")) {
      // rfind with position 0 can match at the very start only, which makes this a "starts with"
      // test.
      EXPECT_EQ(afterBanner.rfind(pieceOf(*start), 0), 0u) << pieceOf(*start) << "\n--- in:\n"
                                                           << r.out;
    }
    // A failed ASSERT inside checkBook ends that function alone; the request checks below still
    // run.
    checkBook(expect);
    if (const JsonValue* n = util::memberOf(expect, "orderRequests")) {
      EXPECT_EQ(static_cast<long long>(orderRequests(market).size()), numberOf(*n));
    }
    if (const JsonValue* n = util::memberOf(expect, "marketRequests")) {
      EXPECT_EQ(static_cast<long long>(market.marketRequests().size()), numberOf(*n)) << r.out;
    }
    if (const JsonValue* paths = util::memberOf(expect, "paths")) {
      std::vector<std::string> seen;
      for (const auto& request : market.marketRequests()) {
        seen.push_back(request.method + " " + request.url);
      }
      EXPECT_EQ(seen, textsOf(paths));
    }
    for (const JsonValue& h : textsOfPairs(util::memberOf(expect, "requestHeader"))) {
      const auto requests = market.marketRequests();
      // The index starts at 0 and counts all market requests, whereas "orderHeader" and the form
      // checks count order requests alone. A negative number turns into a huge one here and fails
      // the bound check.
      const auto i = static_cast<std::size_t>(numberOf(h.elements.at(0)));
      ASSERT_LT(i, requests.size());
      const auto values = requests[i].values(h.elements.at(1).text);
      ASSERT_EQ(values.size(), 1u) << i << ": " << h.elements.at(1).text;
      EXPECT_NE(values[0].find(h.elements.at(2).text), std::string::npos) << values[0];
    }
    const auto orders = orderRequests(market);
    for (const JsonValue& h : textsOfPairs(util::memberOf(expect, "orderHeader"))) {
      const auto i = static_cast<std::size_t>(numberOf(h.elements.at(0)));
      ASSERT_LT(i, orders.size());
      // Comparing with a list of one asks for exactly one such header with exactly this value;
      // "requestHeader" above asks only that the value contain the text.
      EXPECT_EQ(orders[i].values(h.elements.at(1).text),
                std::vector<std::string>{h.elements.at(2).text});
    }
    // One loop serves both members: the text must be found for "orderForms" and must not be for
    // "orderFormLacks".
    for (const char* kind : {"orderForms", "orderFormLacks"}) {
      for (const JsonValue& form : textsOfPairs(util::memberOf(expect, kind))) {
        const auto i = static_cast<std::size_t>(numberOf(form.elements.at(0)));
        ASSERT_LT(i, orders.size());
        const bool holds = orders[i].body.find(form.elements.at(1).text) != std::string::npos;
        // One side is made a std::string because == on two char pointers would compare addresses.
        EXPECT_EQ(holds, kind == std::string("orderForms"))
            << kind << " " << i << ": " << form.elements.at(1).text << " in " << orders[i].body;
      }
    }
    if (const JsonValue* created = util::memberOf(expect, "created")) {
      std::vector<std::string> names;
      for (const auto& order : market.createdOrders()) {
        names.push_back(order.hashName);
      }
      EXPECT_EQ(names, textsOf(created));
    }
    if (const JsonValue* n = util::memberOf(expect, "createdCount")) {
      EXPECT_EQ(static_cast<long long>(market.createdOrders().size()), numberOf(*n));
    }
    if (const JsonValue* recorded = util::memberOf(expect, "createdRecorded");
        recorded && recorded->text == "true") {
      expectCreatedOrdersRecorded(market);
    }
    if (const JsonValue* messages = util::memberOf(expect, "logMessages")) {
      EXPECT_EQ(logMessages(), textsOf(messages));
    }
    if (const JsonValue* first = util::memberOf(expect, "firstLogMessage")) {
      const auto messages = logMessages();
      // front() on an empty list is undefined, so an empty log has to stop here.
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.front(), first->text);
    }
  }

  // Checks the workbook as read back after the run. In `book` index 0 is sheet row 2, the first
  // row after the header.
  void checkBook(const JsonValue& expect) {
    const JsonValue* rows = util::memberOf(expect, "rows");
    const char* cellChecks[] = {"cells", "cellStarts", "cellEnds"};
    const JsonValue* count = util::memberOf(expect, "rowCount");
    const JsonValue* rowsAt = util::memberOf(expect, "rowsAt");
    // With no workbook check asked for, the file is not read at all.
    if (rows == nullptr && count == nullptr && rowsAt == nullptr &&
        std::none_of(std::begin(cellChecks), std::end(cellChecks),
                     [&](const char* m) { return util::memberOf(expect, m); })) {
      return;
    }
    const auto book = readWorkbook();
    if (rows != nullptr) {
      // ASSERT, because the loop below uses one index for both lists.
      ASSERT_EQ(book.size(), rows->elements.size());
      for (std::size_t i = 0; i < book.size(); ++i) {
        EXPECT_EQ(book[i], textsOf(&rows->elements[i])) << "data row " << i + 1;
      }
    }
    if (count != nullptr) {
      ASSERT_EQ(static_cast<long long>(book.size()), numberOf(*count));
    }
    for (const JsonValue& row : rowsAt ? rowsAt->elements : std::vector<JsonValue>{}) {
      const auto at = static_cast<std::size_t>(numberOf(row.elements.at(0)));  // the sheet's row
      // Sheet row 5 is book[3]. Testing at >= 2 first keeps at - 2 from wrapping below zero.
      ASSERT_TRUE(at >= 2 && at - 2 < book.size()) << at;
      EXPECT_EQ(book[at - 2], textsOf(&row.elements.at(1))) << "sheet row " << at;
    }
    for (const char* kind : cellChecks) {
      const JsonValue* checks = util::memberOf(expect, kind);
      for (const JsonValue& c : checks ? checks->elements : std::vector<JsonValue>{}) {
        const std::string& at = c.elements.at(0).text;  // e.g. "D3"
        const std::string want = c.elements.at(1).text;
        // "D3" gives row 3 - 2 = 1 and column 'D' - 'A' = 3, the fourth cell of the second data
        // row. The column must be one capital letter, and the row 2 or more.
        const std::string got =
            cell(book, std::stoul(at.substr(1)) - 2, static_cast<std::size_t>(at[0] - 'A'));
        if (kind == std::string("cells")) {
          EXPECT_EQ(got, want) << at;
        } else if (kind == std::string("cellStarts")) {
          EXPECT_EQ(got.rfind(want, 0), 0u) << at << ": " << got;
        } else {
          // The sizes are compared first, since with a longer `want` the subtraction would wrap
          // and compare would throw.
          EXPECT_TRUE(got.size() >= want.size() &&
                      got.compare(got.size() - want.size(), want.size(), want) == 0)
              << at << ": " << got;
        }
      }
    }
  }

  // The whole case, kept unchanged: it is the single run itself, or the defaults for each of
  // "runs".
  JsonValue case_;
  std::string file_;
};

// Registers every case file of tests/app/cases/<group>/, in the order of their names.
bool registerCaseFiles() {
  const fs::path root = fs::path(BUYORDERS_SOURCE_DIR) / "tests/app/cases";
  std::error_code ec;
  std::vector<fs::path> groups;
  // With the error code, a folder that cannot be opened gives an empty range instead of an
  // exception, which would end the program here, as this runs before main.
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (entry.is_directory()) {
      groups.push_back(entry.path());
    }
  }
  // A directory is listed in no particular order; sorting keeps the order of registration the same
  // everywhere.
  std::sort(groups.begin(), groups.end());
  if (groups.empty()) {
    groups.push_back(root);  // no case folder at all: a failing test below says so
  }
  for (const fs::path& group : groups) {
    const auto settings = readJsonFile(group / "group.json");
    // Without a readable group.json the suite stays empty, and each case file of the group becomes
    // a failing test under UnreadableCase.
    const std::string suite = settings ? util::stringMember(*settings, "suite") : "";
    const std::string wineSuite = settings ? util::stringMember(*settings, "wineSuite") : "";
    const JsonValue* waits = settings ? util::memberOf(*settings, "shortWaits") : nullptr;
    const bool shortWaits = waits != nullptr && waits->text == "true";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(group, ec)) {
      if (entry.path().extension() == ".json" && entry.path().filename() != "group.json") {
        files.push_back(entry.path());
      }
    }
    if (files.empty()) {
      files.push_back(group / "NoCaseFiles.json");  // a folder without cases: the test below
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // The file name without .json is the test's name: Name.json becomes <suite>.Name.
      const std::string name = file.stem().string();
      auto kase = readJsonFile(file);
      if (!kase || suite.empty()) {
        // A file that is not a case, or a folder without its suites: a test that says so.
        registerCase(suite.empty() ? "UnreadableCase" : suite, "", name, BUYORDERS_SOURCE_DIR, 0,
                     [file]() -> EndToEnd* {
                       // Holds its own copy of the path, because the factory is called when the
                       // test runs, long after this loop has ended.
                       struct Broken : EndToEnd {
                         explicit Broken(fs::path f) : file(std::move(f)) {}
                         void TestBody() override { FAIL() << "not a case file: " << file; }
                         fs::path file;
                       };
                       return new Broken(file);
                     });
        continue;
      }
      const JsonValue* wine = util::memberOf(*kase, "wine");
      // Only a false at the top level of the case file drops the Wine twin; "wine" inside one of
      // the "runs" is not looked at.
      const bool onWine = !(wine && wine->text == "false");
      const std::string where = file.string();
      // The factory captures copies for the same reason as above. It is called once for each twin,
      // so each test object gets its own case.
      registerCase(suite, onWine ? wineSuite : "", name, where.c_str(), 1,
                   [kase = *kase, where, shortWaits]() -> EndToEnd* {
                     return new FileCase(kase, where, shortWaits);
                   });
    }
  }
  return true;
}

// Initializing this static does the registering, before main and so before the tests are listed or
// run.
[[maybe_unused]] const bool caseFilesRegistered = registerCaseFiles();

}  // namespace

bool registerCase(const std::string& suite, const std::string& wineSuite, const std::string& name,
                  const char* file, int line, std::function<EndToEnd*()> make) {
  // GoogleTest takes the fixture class from the factory's return type and wants one class for a
  // whole suite. Returning EndToEnd* rather than the derived type lets data cases, code cases and
  // broken files share a suite.
  testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, file, line,
                        [make]() -> EndToEnd* { return make(); });
  if (!wineSuite.empty()) {
    testing::RegisterTest(wineSuite.c_str(), name.c_str(), nullptr, nullptr, file, line,
                          [make]() -> EndToEnd* {
                            // The twin is a second object from the same factory, switched to Wine
                            // before the framework calls its SetUp.
                            EndToEnd* test = make();
                            test->runOnWine();
                            return test;
                          });
  }
  return true;
}

}  // namespace e2e
