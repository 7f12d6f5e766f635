#pragma once

// The stand-in market's certificates, made by the openssl command line: a CA and a leaf for the
// community site, localhost and 127.0.0.1.

#include <string>

#include "support/scratch.h"

namespace testsupport {

// Makes ca.pem, ca.key, leaf.pem and leaf.key in `dir`: ECDSA P-256, each signature with r and s
// of full length. Wine's certificate chain check refuses an ECDSA signature whose r or s is
// shorter than 32 bytes (about one certificate in 128; Windows accepts them), so a shorter one is
// made again. "" when made, else what failed.
std::string makeCertificates(const ScratchDir& dir);

// Whether the ECDSA signature ending the DER certificate `der` has an r and an s of `bytes`
// bytes each, leading zero bytes left out.
bool signatureHasFullLength(const std::string& der, std::size_t bytes = 32);

}  // namespace testsupport
