#pragma once

// The fixture of the end-to-end runs of the user's inputs on Linux: the working folder's files
// changed by a case, and the program run with other variables or as another user.

#include <map>
#include <string>
#include <vector>

#include "app/e2e_fixture.h"
#include "app/e2e_inputs.h"

namespace e2e::inputs {

class Inputs : public EndToEnd {
 public:
  void removeWorkFile(const std::string& name) { fs::remove(dir_.file("work/" + name)); }
  void renameWorkFile(const std::string& from, const std::string& to) {
    fs::rename(dir_.file("work/" + from), dir_.file("work/" + to));
  }
  void writeWorkFile(const std::string& name, const std::string& bytes) {
    dir_.write("work/" + name, bytes);
  }
  void config(const std::string& yaml) { writeConfig(yaml); }
  void makeFolder(const std::string& name) { fs::create_directories(dir_.file(name)); }

  // The folders as SetUp leaves them, whatever an earlier case did.
  void freshFolders() {
    for (const char* name : {"bin", "work", "tmp"}) {
      fs::remove_all(dir_.file(name));
    }
    SetUp();
  }

 protected:
  // Everything the run wrote that a person or a log reader could see.
  std::string allOutput(const testsupport::ProcessResult& r) {
    return r.out + r.err + dir_.read("bin/" + programName_ + ".log") + dir_.read("work/crash.log");
  }

  void expectNoCookieValue(const testsupport::ProcessResult& r, const std::string& login) {
    const std::string seen = allOutput(r);
    EXPECT_EQ(seen.find(sessionValue), std::string::npos) << seen;
    EXPECT_EQ(seen.find(login), std::string::npos) << seen;
    EXPECT_EQ(seen.find("bG9naW5TaWduYXR1cmVTZWNyZXQ"), std::string::npos) << seen;
  }

  // Runs the program in work/ like run(), with `extraEnv`, started through `prefix` (a command
  // that then runs the program, e.g. setpriv).
  testsupport::ProcessResult runWith(const testsupport::StandIn& market,
                                     const std::vector<std::string>& prefix,
                                     const std::map<std::string, std::string>& extraEnv,
                                     const std::string& caFile) {
    testsupport::ProcessSpec spec;
    spec.argv = prefix;
    spec.argv.push_back(dir_.file("bin/" + programName_));
    spec.program = spec.argv.front();
    spec.workDir = dir_.file("work");
    spec.input = "\n";
    spec.timeoutSeconds = 60;
    spec.env["TMPDIR"] = dir_.file("tmp");
    spec.env["BUYORDERS_TEST_CA_FILE"] = caFile;
    spec.env["BUYORDERS_TEST_CONNECT_TO"] = market.connectTo();
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY",
                             "no_proxy", "ALL_PROXY", "all_proxy"}) {
      spec.env[name] = std::nullopt;
    }
    for (const auto& [name, value] : extraEnv) {
      spec.env[name] = value;
    }
    return testsupport::runProcess(spec);
  }
};

}  // namespace e2e::inputs
