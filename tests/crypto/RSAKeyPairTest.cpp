#include <zq/crypto/RSAKeyPair.h>

#include <zq/values/Base64.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/RandomText.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using zq::crypto::RSAKeyPair;
using zq::crypto::secure_string;
namespace fs = boost::filesystem;

// A call that failed must leave nothing on OpenSSL's error queue for the next one.
#define EXPECT_QUEUE_CLEAN() EXPECT_EQ(0ul, ERR_peek_error()) << "OpenSSL error left behind"

secure_string bytes(std::size_t n) {
  secure_string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

// A PEM text of `label` around `der`; and the DER inside a PEM text.
secure_string pem(const std::string& label, const std::string& der) {
  const std::string text =
      "-----BEGIN " + label + "-----\n" + zq::Base64::encode(der) + "\n-----END " + label + "-----\n";
  return secure_string(text.begin(), text.end());
}
std::string der(const secure_string& pem) {
  const std::string text(pem.begin(), pem.end());
  const std::size_t begin = text.find('\n') + 1, size = text.find("-----END") - begin;
  std::string out(zq::Base64::calcDencodedLength(text.data() + begin, size), '\0');
  out.resize(zq::Base64::decode(text.data() + begin, size, reinterpret_cast<unsigned char*>(&out[0]), out.size()));
  return out;
}

// Generating keys is slow under the sanitizers: the suite shares one 1024-bit key.
class RSAKeyPairTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_key.reset(new RSAKeyPair());
    s_key->create(1024);
  }
  static void TearDownTestSuite() { s_key.reset(); }
  void SetUp() override { ASSERT_FALSE(key().empty()) << "key generation failed"; }

  static const RSAKeyPair& key() { return *s_key; }
  static RSAKeyPair publicHalf() {
    RSAKeyPair pair;
    EXPECT_TRUE(pair.setPublicKey(key().printPublicKey()));
    return pair;
  }

  static std::unique_ptr<RSAKeyPair> s_key;
};
std::unique_ptr<RSAKeyPair> RSAKeyPairTest::s_key;

TEST_F(RSAKeyPairTest, LimitIsKeySizeLess12AndLongerDataIsCut) {
  RSAKeyPair none;
  EXPECT_TRUE(none.empty() && none.emptyPrivateKey() && none.emptyPublicKey());
  EXPECT_EQ(0, none.maxDataSize());
  EXPECT_EQ("", none.public_encrypt("abc") + none.private_decrypt(bytes(128)) + none.printPublicKey());
  EXPECT_FALSE(none.verify("", "")) << "no key verifies nothing, not even empty data";

  EXPECT_FALSE(key().empty() || key().emptyPrivateKey() || key().emptyPublicKey());
  ASSERT_EQ(116, key().maxDataSize());
  for (std::size_t n : {0, 115, 116, 117, 200}) {
    const secure_string cipher = key().public_encrypt(bytes(n));
    ASSERT_EQ(128u, cipher.size()) << n;
    EXPECT_EQ(bytes(std::min<std::size_t>(n, 116)), key().private_decrypt(cipher)) << n;
    EXPECT_EQ(bytes(std::min<std::size_t>(n, 116)), key().public_decrypt(key().private_encrypt(bytes(n)))) << n;
  }
  EXPECT_NE(key().public_encrypt("same"), key().public_encrypt("same")) << "random padding";
  EXPECT_EQ("", key().private_decrypt(bytes(129)));
  EXPECT_QUEUE_CLEAN();
}

TEST_F(RSAKeyPairTest, SignAndVerify) {
  for (std::size_t n : {0, 116}) {
    EXPECT_TRUE(publicHalf().verify(bytes(n), key().sign(bytes(n)))) << n;
  }
  // Over the limit the signature covers the first 116 bytes only, so the whole data fails.
  const secure_string over = key().sign(bytes(117));
  EXPECT_EQ(128u, over.size());
  EXPECT_FALSE(key().verify(bytes(117), over));
  EXPECT_TRUE(key().verify(bytes(116), over));

  const secure_string good = key().sign("message");
  EXPECT_FALSE(key().verify("messagE", good));
  secure_string changed = good;
  changed[64] = static_cast<char>(changed[64] ^ 0x01);
  EXPECT_FALSE(key().verify("message", changed));
  EXPECT_EQ("", key().public_decrypt(changed));
  EXPECT_FALSE(key().verify("message", good.substr(0, 127)));
  // A signature that does not decrypt must not pass for empty data.
  EXPECT_FALSE(key().verify("", bytes(128)));
  EXPECT_QUEUE_CLEAN();
}

TEST_F(RSAKeyPairTest, KeysTravelAsPem) {
  const secure_string pub = key().printPublicKey(), priv = key().printPrivateKey("correct horse");
  EXPECT_EQ(0u, pub.find("-----BEGIN RSA PUBLIC KEY-----\n")) << pub;
  EXPECT_EQ(0u, priv.find("-----BEGIN ENCRYPTED PRIVATE KEY-----\n")) << priv;

  RSAKeyPair half = publicHalf();
  EXPECT_TRUE(half.emptyPrivateKey() && !half.emptyPublicKey() && half.maxDataSize() == 116);
  EXPECT_EQ("data", key().private_decrypt(half.public_encrypt("data")));
  EXPECT_EQ("", half.sign("data") + half.printPrivateKey("pass")) << "no private half";

  RSAKeyPair other;
  EXPECT_FALSE(other.setPrivateKey(priv, "correct hors"));
  EXPECT_TRUE(other.empty());
  EXPECT_QUEUE_CLEAN();
  ASSERT_TRUE(other.setPrivateKey(priv, "correct horse"));
  EXPECT_EQ(key().sign("x"), other.sign("x"));
  EXPECT_FALSE(other.setPrivateKey(priv, "wrong")) << "and the key stays";
  EXPECT_EQ(pub, other.printPublicKey());

  // Longer than OpenSSL's pass-phrase buffer, and empty: both round-trip.
  for (const secure_string& pass : {secure_string(3000, 'p'), secure_string()}) {
    EXPECT_TRUE(RSAKeyPair().setPrivateKey(key().printPrivateKey(pass), pass)) << pass.size();
  }

  EXPECT_FALSE(RSAKeyPair(pub, priv, "correct horse").emptyPrivateKey());
  RSAKeyPair halfway(pub, priv, "wrong");
  EXPECT_TRUE(halfway.emptyPrivateKey() && !halfway.emptyPublicKey()) << "keeps what was read";
  EXPECT_TRUE(RSAKeyPair("junk", priv, "correct horse").empty()) << "no private key after a failed public one";
  EXPECT_QUEUE_CLEAN();
}

TEST_F(RSAKeyPairTest, BadKeyTextsAreRefusedAndChangeNothing) {
  const secure_string pub = key().printPublicKey(), priv = key().printPrivateKey("p");
  const std::string pubDer = der(pub), privDer = der(priv);
  // Encrypted PEM headers: refused, without asking the terminal for a pass phrase.
  const secure_string encrypted =
      "-----BEGIN RSA PUBLIC KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF"
      "\n\nMDEyMzQ1Njc4OWFiY2RlZg==\n-----END RSA PUBLIC KEY-----\n";
  const secure_string badPublic[] = {"",
                                     "garbage",
                                     pub.substr(0, pub.size() / 2),
                                     pem("RSA PUBLIC KEY", pubDer.substr(0, 60)),
                                     pem("PUBLIC KEY", pubDer),
                                     priv,
                                     encrypted};
  const secure_string badPrivate[] = {"", priv.substr(0, priv.size() - 40), pub,
                                      pem("ENCRYPTED PRIVATE KEY", privDer.substr(0, privDer.size() / 2)),
                                      pem("RSA PRIVATE KEY", pubDer)};
  RSAKeyPair holder = publicHalf();
  for (const secure_string& text : badPublic) {
    EXPECT_FALSE(holder.setPublicKey(text)) << text;
    EXPECT_QUEUE_CLEAN();
  }
  for (const secure_string& text : badPrivate) {
    EXPECT_FALSE(holder.setPrivateKey(text, "p")) << text;
    EXPECT_QUEUE_CLEAN();
  }
  EXPECT_TRUE(holder.emptyPrivateKey());
  EXPECT_EQ(pub, holder.printPublicKey());

  // Mutated texts: whatever they hold, an answer and no crash.
  zq::test::RandomText mutations({std::string(pub.begin(), pub.end()), std::string(priv.begin(), priv.end())},
                                 "-ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\n ");
  for (int i = 0; i < 300; ++i) {
    const std::string text = mutations.next();
    RSAKeyPair().setPublicKey(secure_string(text.begin(), text.end()));
    RSAKeyPair().setPrivateKey(secure_string(text.begin(), text.end()), "p");
  }
  EXPECT_QUEUE_CLEAN();

  // A one-byte modulus loads, but its limit is 0, not negative; a zero modulus is no key.
  RSAKeyPair tiny, zero;
  ASSERT_TRUE(tiny.setPublicKey(pem("RSA PUBLIC KEY", std::string("\x30\x07\x02\x02\x00\xC5\x02\x01\x03", 9))));
  EXPECT_TRUE(!tiny.empty() && tiny.maxDataSize() == 0 && tiny.public_encrypt("abc").empty());
  ASSERT_TRUE(zero.setPublicKey(pem("RSA PUBLIC KEY", std::string("\x30\x06\x02\x01\x00\x02\x01\x03", 8))));
  EXPECT_TRUE(zero.empty() && zero.maxDataSize() == 0 && zero.public_encrypt("abc").empty());
  EXPECT_QUEUE_CLEAN();
}

TEST_F(RSAKeyPairTest, CopiesShareOneKey) {
  RSAKeyPair a(key()), b;
  b = a;
  EXPECT_EQ("shared", b.private_decrypt(a.public_encrypt("shared")));
  a.clear();
  EXPECT_TRUE(a.empty());
  ASSERT_FALSE(b.empty()) << "clear drops this object's reference only";
  EXPECT_EQ("still", key().private_decrypt(b.public_encrypt("still")));

  const RSAKeyPair& same = b;
  b = same;
  EXPECT_FALSE(b.empty()) << "assigned to itself";
  RSAKeyPair c(b);
  b = a;
  EXPECT_TRUE(b.empty() && RSAKeyPair(a).empty());
  EXPECT_FALSE(c.empty());

  // A new key for one copy leaves the other with the old one.
  RSAKeyPair d(c);
  d.setPublicKey(key().printPublicKey());
  d.create(256);  // below OpenSSL's minimum: nothing
  EXPECT_TRUE(d.empty());
  EXPECT_FALSE(c.emptyPrivateKey());
  d.create(16385);  // above what any operation takes: refused at once
  EXPECT_TRUE(d.empty());
  EXPECT_QUEUE_CLEAN();
  d.create(512);
  EXPECT_EQ(64 - 12, d.maxDataSize());
  EXPECT_EQ(key().printPublicKey(), c.printPublicKey());
}

// ---- Interoperability with the openssl command ----

class RSAKeyPairOpenSslTest : public RSAKeyPairTest {
 protected:
  void SetUp() override {
    RSAKeyPairTest::SetUp();
    const zq::test::ChildResult version = zq::test::runChild({"openssl", "version"});
    if (!version.exited || version.exitCode != 0) GTEST_SKIP() << "no openssl command";
    m_dir = fs::temp_directory_path() / fs::unique_path("zq-rsa-%%%%-%%%%");
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    boost::system::error_code ignored;
    if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
  }

  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  void write(const std::string& name, const secure_string& content) const {
    std::ofstream(path(name), std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  secure_string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return secure_string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void openssl(std::vector<std::string> args) const {
    args.insert(args.begin(), "openssl");
    const zq::test::ChildResult result = zq::test::runChild(args);
    ASSERT_TRUE(result.exited && result.exitCode == 0) << args[1] << ": " << result.output;
  }

  fs::path m_dir;
};

TEST_F(RSAKeyPairOpenSslTest, OpenSslReadsOurKeysAndSignatures) {
  write("pub.pem", key().printPublicKey());
  ASSERT_NO_FATAL_FAILURE(
      openssl({"rsa", "-RSAPublicKey_in", "-pubin", "-in", path("pub.pem"), "-pubout", "-out", path("spki.pem")}));
  write("priv.pem", key().printPrivateKey("s3cret pass"));
  ASSERT_NO_FATAL_FAILURE(openssl(
      {"pkey", "-in", path("priv.pem"), "-passin", "pass:s3cret pass", "-pubout", "-out", path("fromPriv.pem")}));
  EXPECT_EQ(read("spki.pem"), read("fromPriv.pem"));

  write("sig.bin", key().sign(bytes(116)));
  ASSERT_NO_FATAL_FAILURE(
      openssl({"pkeyutl", "-verifyrecover", "-pubin", "-inkey", path("spki.pem"), "-in", path("sig.bin"), "-out",
               path("recovered.bin"), "-pkeyopt", "rsa_padding_mode:pkcs1"}));
  EXPECT_EQ(bytes(116), read("recovered.bin"));
}

TEST_F(RSAKeyPairOpenSslTest, WeReadOpenSslKeys) {
  ASSERT_NO_FATAL_FAILURE(openssl({"genrsa", "-out", path("gen.pem"), "1024"}));
  ASSERT_NO_FATAL_FAILURE(openssl({"pkcs8", "-topk8", "-in", path("gen.pem"), "-v2", "aes-256-cbc", "-passout",
                                   "pass:their pass", "-out", path("gen8.pem")}));
  ASSERT_NO_FATAL_FAILURE(openssl({"rsa", "-in", path("gen.pem"), "-RSAPublicKey_out", "-out", path("genpub.pem")}));
  write("plain.bin", "interoperable");
  ASSERT_NO_FATAL_FAILURE(openssl({"pkeyutl", "-encrypt", "-inkey", path("gen.pem"), "-in", path("plain.bin"), "-out",
                                   path("cipher.bin"), "-pkeyopt", "rsa_padding_mode:pkcs1"}));

  RSAKeyPair theirs;
  EXPECT_FALSE(theirs.setPrivateKey(read("gen8.pem"), "our pass"));
  ASSERT_TRUE(theirs.setPrivateKey(read("gen8.pem"), "their pass"));
  EXPECT_EQ(read("genpub.pem"), theirs.printPublicKey()) << "the same text as theirs";
  EXPECT_EQ("interoperable", theirs.private_decrypt(read("cipher.bin")));
  EXPECT_QUEUE_CLEAN();
}

}  // namespace
