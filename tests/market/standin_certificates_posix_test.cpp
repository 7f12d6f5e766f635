// POSIX only: the openssl command line. The stand-in market's certificates: made with signatures
// of full length (Wine refuses a shorter ECDSA r or s), and a shorter one told apart.

#include <gtest/gtest.h>

#include "support/certificates.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using testsupport::ScratchDir;

// The DER form of the PEM certificate `name` in `dir`.
std::string derOf(const ScratchDir& dir, const std::string& name) {
  testsupport::ProcessSpec spec;
  spec.program = "/usr/bin/openssl";
  spec.argv = {"openssl", "x509", "-in", name, "-outform", "DER", "-out", name + ".der"};
  spec.workDir = dir.path();
  spec.timeoutSeconds = 30;
  EXPECT_EQ(testsupport::runProcess(spec).exitStatus, 0);
  return dir.read(name + ".der");
}

TEST(StandInCertificates, EverySignatureHasFullLengthAndTheLeafIsTheCAs) {
  ScratchDir dir;
  ASSERT_EQ(testsupport::makeCertificates(dir), "");
  EXPECT_TRUE(testsupport::signatureHasFullLength(derOf(dir, "ca.pem")));
  EXPECT_TRUE(testsupport::signatureHasFullLength(derOf(dir, "leaf.pem")));
  testsupport::ProcessSpec spec;
  spec.program = "/usr/bin/openssl";
  spec.argv = {"openssl", "verify", "-CAfile", "ca.pem", "leaf.pem"};
  spec.workDir = dir.path();
  spec.timeoutSeconds = 30;
  EXPECT_EQ(testsupport::runProcess(spec).exitStatus, 0);
}

// A leaf the stand-in CA signed with an s of 31 bytes, which Wine's chain check refuses; its
// signature cut short, and bytes that are no certificate, read as not full either.
TEST(StandInCertificates, AShorterSignatureIsToldApart) {
  ScratchDir dir;
  dir.write("short.pem",
            "-----BEGIN CERTIFICATE-----\n"
            "MIIBxzCCAW+gAwIBAgIUZfB9zaRh3bYDtg4Sepq/ce6eU/kwCgYIKoZIzj0EAwIw\n"
            "FjEUMBIGA1UEAwwLU3RhbmQtaW4gQ0EwHhcNMjcwMTA0MTA0NTI2WhcNMjcwMTA2\n"
            "MTA0NTI2WjAdMRswGQYDVQQDDBJzdGVhbWNvbW11bml0eS5jb20wWTATBgcqhkjO\n"
            "PQIBBggqhkjOPQMBBwNCAATmuH0t+xOpNIoUnfVSeeydtcczADgr3Mp7eGeD7zcW\n"
            "q4my7g+1W1SUkkaYjssl9BhOUJPvHRMPtNBqodPOmCqSo4GTMIGQMC4GA1UdEQQn\n"
            "MCWCEnN0ZWFtY29tbXVuaXR5LmNvbYIJbG9jYWxob3N0hwR/AAABMAkGA1UdEwQC\n"
            "MAAwEwYDVR0lBAwwCgYIKwYBBQUHAwEwHQYDVR0OBBYEFJCsSzVe0NeYKUdQP9nE\n"
            "FS9q+cxEMB8GA1UdIwQYMBaAFJ/wCYbFC/TCj29t/PXwZRWh72HmMAoGCCqGSM49\n"
            "BAMCA0YAMEMCIGgiEu3/A2StQGD+uwiMqa4m/hobEOOr/8PdHgnmHFGOAh8pPhie\n"
            "fYRpBAgdXYq9nq/YtbrN7YrIJ6NNWr3c1pK7\n"
            "-----END CERTIFICATE-----\n");
  const std::string der = derOf(dir, "short.pem");
  ASSERT_FALSE(der.empty());
  EXPECT_FALSE(testsupport::signatureHasFullLength(der));
  EXPECT_FALSE(testsupport::signatureHasFullLength(der.substr(0, der.size() - 5)));
  EXPECT_FALSE(testsupport::signatureHasFullLength("no certificate"));
  EXPECT_FALSE(testsupport::signatureHasFullLength(""));
}

}  // namespace
