// SPDX-License-Identifier: Apache-2.0
#include "CertificateThumbprint.h"

#include "../TemporaryFolder.h"

#include <gmock/gmock.h>
#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <tslauth/Exceptions.h>
#include <unistd.h>

namespace tessel::authentication {
namespace {

constexpr char rsa[] = "D1:65:22:0C:77:C7:1D:60:A7:28:F0:8C:2B:C3:F8:91:CF:8C:32:03";
constexpr char ec[] = "3F:D5:D2:59:45:05:95:1C:32:1E:F5:1C:7F:5E:DE:94:1E:BD:0A:FD";
constexpr char ed25519[] = "00:D5:47:0B:7C:86:7E:DC:D5:47:05:C1:0D:9D:84:AF:17:78:71:FF";

std::string CertificateFile(std::string const& name) {
    return TESTS_DATA_DIR "/certificates/" + name + ".pem";
}

std::string Certificate(std::string const& name) {
    return Contents(CertificateFile(name));
}

std::string Der(std::string const& name) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> const file(
        std::fopen(CertificateFile(name).c_str(), "r"), std::fclose);
    std::unique_ptr<X509, void (*)(X509*)> const certificate(
        PEM_read_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
    unsigned char* bytes = nullptr;
    int const length = i2d_X509(certificate.get(), &bytes);
    std::string der(bytes, bytes + length);
    OPENSSL_free(bytes);
    return der;
}

class CertificateThumbprintTest : public testing::Test {
protected:
    std::string ThumbprintOf(std::string const& text) {
        SetContents(path, text);
        return CertificateThumbprint(path);
    }

    void ExpectRefused(std::string const& text) {
        SetContents(path, text);
        try {
            std::string const thumbprint = CertificateThumbprint(path);
            ADD_FAILURE() << "gave " << thumbprint;
        } catch (InvalidCertificateException const& error) {
            EXPECT_STREQ("The certificate format is invalid; only PEM format is supported.",
                         error.what());
            EXPECT_EQ(0UL, error.Code());
        }
        EXPECT_EQ(0UL, ERR_peek_error());
        EXPECT_TRUE(Contents(path) == text);
    }

    void ExpectNotFound(std::string const& file) {
        try {
            std::string const thumbprint = CertificateThumbprint(file);
            ADD_FAILURE() << "gave " << thumbprint;
        } catch (FileNotFoundException const& error) {
            EXPECT_STREQ("Exception 0x00000002: The system cannot find the file specified.",
                         error.what());
            EXPECT_EQ(2UL, error.Code());
        }
    }

    TemporaryFolder folder;
    std::string path = folder / "certificate.pem";
};

TEST_F(CertificateThumbprintTest, IsThatOfTheReferenceTool) {
    EXPECT_EQ(rsa, CertificateThumbprint(CertificateFile("rsa")));
    EXPECT_EQ(ec, CertificateThumbprint(CertificateFile("ec")));
    EXPECT_EQ(ed25519, CertificateThumbprint(CertificateFile("ed25519")));
}

TEST_F(CertificateThumbprintTest, EveryByteIsTwoUpperCaseDigits) {
    std::string const thumbprint = CertificateThumbprint(CertificateFile("ec"));
    EXPECT_EQ(59U, thumbprint.size());
    EXPECT_THAT(thumbprint, testing::HasSubstr("0A"));
    EXPECT_EQ(std::string::npos, thumbprint.find_first_not_of("0123456789ABCDEF:"));
    for (std::size_t i = 2; i < thumbprint.size(); i += 3) {
        EXPECT_EQ(':', thumbprint[i]);
    }
}

TEST_F(CertificateThumbprintTest, TextBeforeAndAfterTheCertificateIsIgnored) {
    EXPECT_EQ(rsa, ThumbprintOf("Certificate:\n    Data:\n\n" + Certificate("rsa") + "the end"));
}

TEST_F(CertificateThumbprintTest, OfAChainTheFirstCertificateCounts) {
    EXPECT_EQ(rsa, ThumbprintOf(Certificate("rsa") + Certificate("ec")));
    EXPECT_EQ(ec, ThumbprintOf(Certificate("ec") + Certificate("rsa")));
    EXPECT_EQ(ec, ThumbprintOf(Certificate("ec") + "-----BEGIN CERTIFICATE-----\nbroken"));
}

TEST_F(CertificateThumbprintTest, APrivateKeyBeforeTheCertificateIsSkipped) {
    EXPECT_EQ(ed25519, ThumbprintOf("-----BEGIN PRIVATE KEY-----\nbm8ga2V5IGF0IGFsbA==\n"
                                    "-----END PRIVATE KEY-----\n" +
                                    Certificate("ed25519")));
}

TEST_F(CertificateThumbprintTest, LinesMayEndInCarriageReturns) {
    std::string text;
    for (char const character : Certificate("rsa")) {
        if (character == '\n') {
            text += '\r';
        }
        text += character;
    }
    EXPECT_EQ(rsa, ThumbprintOf(text));
}

TEST_F(CertificateThumbprintTest, ADerFileIsRefused) {
    ExpectRefused(Der("rsa"));
}

TEST_F(CertificateThumbprintTest, AFileWithoutACertificateIsRefused) {
    ExpectRefused("");
    ExpectRefused("\n");
    ExpectRefused(std::string(1024 * 1024, 'x'));
    ExpectRefused(std::string(100000, '\n'));
    ExpectRefused(std::string("\0\1\2\n\xff", 5));
    ExpectRefused("-----BEGIN PRIVATE KEY-----\nbm8ga2V5IGF0IGFsbA==\n"
                  "-----END PRIVATE KEY-----\n");
}

TEST_F(CertificateThumbprintTest, ACertificateCutShortIsRefused) {
    std::string const whole = Certificate("ec");
    for (std::size_t length = 0; length < whole.size() - 1; ++length) {
        SCOPED_TRACE(length);
        ExpectRefused(whole.substr(0, length));
    }
}

TEST_F(CertificateThumbprintTest, ABrokenCertificateIsRefused) {
    std::string text = Certificate("ec");
    text[text.find("MI")] = '!';
    ExpectRefused(text);
    ExpectRefused("-----BEGIN CERTIFICATE-----\nbm8gY2VydGlmaWNhdGU=\n"
                  "-----END CERTIFICATE-----\n");
}

TEST_F(CertificateThumbprintTest, AMissingFileIsNotFound) {
    ExpectNotFound(path);
    EXPECT_THAT(folder.Names(), testing::IsEmpty());
}

TEST_F(CertificateThumbprintTest, AFileThatCannotBeOpenedIsNotFoundEither) {
    ASSERT_EQ(0, ::symlink("certificate.pem", path.c_str()));
    ExpectNotFound(path);
}

TEST_F(CertificateThumbprintTest, AFolderIsNoCertificate) {
    EXPECT_THROW(CertificateThumbprint(folder.Path()), InvalidCertificateException);
}

TEST_F(CertificateThumbprintTest, ErrorsThatWereQueuedBeforeStay) {
    ERR_clear_error();
    ERR_raise(ERR_LIB_USER, 42);
    unsigned long const queued = ERR_peek_error();
    ASSERT_NE(0UL, queued);
    EXPECT_THROW(ThumbprintOf("no certificate"), InvalidCertificateException);
    EXPECT_EQ(rsa, CertificateThumbprint(CertificateFile("rsa")));
    EXPECT_EQ(queued, ERR_get_error());
    EXPECT_EQ(0UL, ERR_get_error());
}

} // namespace
} // namespace tessel::authentication
