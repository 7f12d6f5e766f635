#include <vector>

#include "support/certificates.h"
#include "support/process.h"

namespace testsupport {
namespace {

// The tag and content of the DER element at `at` of `der`, moving `at` past its header; false
// when it does not read.
bool element(const std::string& der, std::size_t& at, unsigned char& tag, std::size_t& length) {
  if (at + 2 > der.size()) {
    return false;
  }
  tag = static_cast<unsigned char>(der[at]);
  std::size_t size = static_cast<unsigned char>(der[at + 1]);
  at += 2;
  if ((size & 0x80) != 0) {
    const std::size_t count = size & 0x7F;
    if (count == 0 || count > 4 || at + count > der.size()) {
      return false;
    }
    size = 0;
    for (std::size_t i = 0; i < count; ++i) {
      size = (size << 8) | static_cast<unsigned char>(der[at++]);
    }
  }
  if (size > der.size() - at) {
    return false;
  }
  length = size;
  return true;
}

std::string run(const ScratchDir& dir, const std::vector<std::string>& argv) {
  ProcessSpec spec;
  spec.program = "/usr/bin/openssl";
  spec.argv = argv;
  spec.workDir = dir.path();
  spec.timeoutSeconds = 30;
  ProcessResult r = runProcess(spec);
  return r.exitStatus == 0 ? "" : "openssl " + argv[1] + " failed: " + r.err;
}

// Runs `make` (which writes `pem` in `dir`) until the signature of `pem` has full length.
std::string makeUntilFullLength(const ScratchDir& dir, const std::vector<std::string>& make,
                                const std::string& pem) {
  for (int tries = 0; tries < 50; ++tries) {
    if (std::string failed = run(dir, make); !failed.empty()) {
      return failed;
    }
    if (std::string failed =
            run(dir, {"openssl", "x509", "-in", pem, "-outform", "DER", "-out", pem + ".der"});
        !failed.empty()) {
      return failed;
    }
    if (signatureHasFullLength(dir.read(pem + ".der"))) {
      return "";
    }
  }
  return "no signature of full length in 50 tries for " + pem;
}

}  // namespace

bool signatureHasFullLength(const std::string& der, std::size_t bytes) {
  // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signature BIT STRING }, the
  // BIT STRING holding SEQUENCE { r INTEGER, s INTEGER }.
  std::size_t at = 0;
  unsigned char tag = 0;
  std::size_t length = 0;
  if (!element(der, at, tag, length) || tag != 0x30) {
    return false;
  }
  for (int skipped = 0; skipped < 2; ++skipped) {
    if (!element(der, at, tag, length)) {
      return false;
    }
    at += length;
  }
  if (!element(der, at, tag, length) || tag != 0x03 || length < 1) {
    return false;
  }
  const std::string signature = der.substr(at + 1, length - 1);
  at = 0;
  if (!element(signature, at, tag, length) || tag != 0x30) {
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    if (!element(signature, at, tag, length) || tag != 0x02) {
      return false;
    }
    std::size_t from = at;
    const std::size_t end = at + length;
    while (from < end && signature[from] == '\0') {
      ++from;
    }
    if (end - from != bytes) {
      return false;
    }
    at = end;
  }
  return true;
}

std::string makeCertificates(const ScratchDir& dir) {
  dir.write("leaf.ext",
            "subjectAltName=DNS:steamcommunity.com,DNS:localhost,IP:127.0.0.1\n"
            "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  if (std::string failed =
          makeUntilFullLength(dir,
                              {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                               "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key",
                               "-out", "ca.pem", "-days", "2", "-subj", "/CN=Stand-in CA"},
                              "ca.pem");
      !failed.empty()) {
    return failed;
  }
  if (std::string failed =
          run(dir, {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr", "-subj",
                    "/CN=steamcommunity.com"});
      !failed.empty()) {
    return failed;
  }
  return makeUntilFullLength(
      dir,
      {"openssl", "x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
       "-CAcreateserial", "-out", "leaf.pem", "-days", "2", "-extfile", "leaf.ext"},
      "leaf.pem");
}

}  // namespace testsupport
