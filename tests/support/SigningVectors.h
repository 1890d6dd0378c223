// One P-256 key pair and one signed script, made once with openssl
// (ecparam -genkey, ec -pubout, dgst -sha256 -sign), for the unit tests on
// libcrypto and the Windows tests on CNG alike.
#pragma once

#include <string>

#include "platform/core_types.h"

namespace qx::test {

inline Bytes Unhex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

const Bytes kSignedScript = "2026-12-07\r\nmessage,hi\r\n";
const Bytes kScriptSha256 = Unhex("5562143842899b357da770388a5c793b7c7ecc997f9b04a7d792e882a3fbcdda");
const Bytes kPublicXY = Unhex(
    "677f225694e196da5ed0f6b05246b8da965e13c0e0e46c62491c146554f27802"
    "65d4765e07063e72bbb9ffaed3e4f4640f78bb3f4a75ddb7ea0e34fe35ea60c5");
const Bytes kSignatureDer = Unhex(
    "3046022100f7ef72ebe3f2b86c239e11e2ecabbd9c3ddd5bdacc9b1260313b9e9a8c92fa12"
    "022100ef5da84f10bc0c971cb0a51d091bb55752f6c088068e146bc63c9a37c5880066");
const Bytes kSignatureRs = kSignatureDer.substr(5, 32) + kSignatureDer.substr(40, 32);

const char kPublicPem[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEZ38iVpThltpe0PawUka42pZeE8Dg\n"
    "5GxiSRwUZVTyeAJl1HZeBwY+cru5/67T5PRkD3i7P0p13bfqDjT+NepgxQ==\n"
    "-----END PUBLIC KEY-----\n";
const char kPrivatePem[] =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHcCAQEEIHSvvl3YVOvZw8d80At9okOfDL4IqGrOTtL4cvegCU8/oAoGCCqGSM49\n"
    "AwEHoUQDQgAEZ38iVpThltpe0PawUka42pZeE8Dg5GxiSRwUZVTyeAJl1HZeBwY+\n"
    "cru5/67T5PRkD3i7P0p13bfqDjT+NepgxQ==\n"
    "-----END EC PRIVATE KEY-----\n";

}  // namespace qx::test
