#include <zq/crypto/RSAKeyPair.h>

#include <zq/values/Base64.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/RandomText.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <boost/filesystem.hpp>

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

secure_string bytes(std::size_t n, char first = 'a') {
  secure_string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 23);
  return s;
}

// The DER inside a PEM text, and a PEM of the given label around DER.
std::string pemBody(const secure_string& pem) {
  const std::string text(pem.begin(), pem.end());
  const std::size_t begin = text.find('\n') + 1, end = text.find("-----END");
  std::string der(zq::Base64::calcDencodedLength(text.data() + begin, end - begin), '\0');
  der.resize(
      zq::Base64::decode(text.data() + begin, end - begin, reinterpret_cast<unsigned char*>(&der[0]), der.size()));
  return der;
}
secure_string pem(const std::string& label, const std::string& der) {
  const std::string text =
      "-----BEGIN " + label + "-----\n" + zq::Base64::encode(der) + "\n-----END " + label + "-----\n";
  return secure_string(text.begin(), text.end());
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

TEST_F(RSAKeyPairTest, EmptyObjectRefusesEverything) {
  RSAKeyPair none;
  EXPECT_TRUE(none.empty() && none.emptyPrivateKey() && none.emptyPublicKey());
  EXPECT_EQ(0, none.maxDataSize());
  EXPECT_EQ("", none.printPublicKey());
  EXPECT_EQ("", none.printPrivateKey("pass"));
  EXPECT_EQ("", none.public_encrypt("abc"));
  EXPECT_EQ("", none.private_encrypt("abc"));
  EXPECT_EQ("", none.public_decrypt(bytes(128)));
  EXPECT_EQ("", none.private_decrypt(bytes(128)));
  EXPECT_EQ("", none.sign(""));
  EXPECT_FALSE(none.verify("", "")) << "no key verifies nothing, not even empty data";
  EXPECT_QUEUE_CLEAN();
}

TEST_F(RSAKeyPairTest, LimitOf1024BitKeyIs116Bytes) {
  EXPECT_FALSE(key().empty() || key().emptyPrivateKey() || key().emptyPublicKey());
  ASSERT_EQ(116, key().maxDataSize());

  for (std::size_t n : {0, 1, 115, 116}) {
    const secure_string cipher = key().public_encrypt(bytes(n));
    ASSERT_EQ(128u, cipher.size()) << n;
    EXPECT_EQ(bytes(n), key().private_decrypt(cipher)) << n;
  }
  // Longer data is cut silently to the first 116 bytes.
  for (std::size_t n : {117, 200}) {
    const secure_string cipher = key().public_encrypt(bytes(n));
    ASSERT_EQ(128u, cipher.size()) << n;
    EXPECT_EQ(bytes(116), key().private_decrypt(cipher)) << n;
  }
  // Random padding: the same text encrypts differently each time.
  EXPECT_NE(key().public_encrypt("same"), key().public_encrypt("same"));

  // The private key encrypts, the public one decrypts, with the same limit.
  EXPECT_EQ(bytes(116), key().public_decrypt(key().private_encrypt(bytes(116))));
  EXPECT_EQ(bytes(116), key().public_decrypt(key().private_encrypt(bytes(200))));
}

TEST_F(RSAKeyPairTest, SignAndVerify) {
  for (std::size_t n : {0, 1, 116}) {
    const secure_string signature = key().sign(bytes(n));
    EXPECT_EQ(128u, signature.size());
    EXPECT_EQ(signature, key().sign(bytes(n))) << "PKCS #1 signatures are deterministic";
    EXPECT_TRUE(key().verify(bytes(n), signature)) << n;
    EXPECT_TRUE(publicHalf().verify(bytes(n), signature)) << n;
  }
  // Over the limit: the signature covers the first 116 bytes only, so the whole data fails.
  const secure_string signature = key().sign(bytes(117));
  EXPECT_EQ(128u, signature.size());
  EXPECT_FALSE(key().verify(bytes(117), signature));
  EXPECT_TRUE(key().verify(bytes(116), signature));

  const secure_string good = key().sign("message");
  EXPECT_FALSE(key().verify("messagE", good));
  for (std::size_t at : {0, 64, 127}) {
    secure_string changed = good;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_FALSE(key().verify("message", changed)) << at;
    EXPECT_EQ("", key().public_decrypt(changed));
    EXPECT_QUEUE_CLEAN();
  }
  EXPECT_FALSE(key().verify("message", good.substr(0, 127)));
  EXPECT_FALSE(key().verify("message", good + "x"));
  // A signature that does not decrypt must not pass for empty data.
  EXPECT_FALSE(key().verify("", bytes(128)));
  EXPECT_FALSE(key().verify("", ""));
  EXPECT_QUEUE_CLEAN();
}

TEST_F(RSAKeyPairTest, PublicKeyTravelsAlone) {
  const secure_string text = key().printPublicKey();
  EXPECT_EQ(0u, text.find("-----BEGIN RSA PUBLIC KEY-----\n")) << text;
  RSAKeyPair pub = publicHalf();
  EXPECT_TRUE(pub.emptyPrivateKey());
  EXPECT_FALSE(pub.emptyPublicKey() || pub.empty());
  EXPECT_EQ(116, pub.maxDataSize());
  EXPECT_EQ(text, pub.printPublicKey());
  EXPECT_EQ("data", key().private_decrypt(pub.public_encrypt("data")));

  // What needs the private half fails cleanly.
  EXPECT_EQ("", pub.sign("data"));
  EXPECT_EQ("", pub.private_encrypt("data"));
  EXPECT_EQ("", pub.private_decrypt(key().public_encrypt("data")));
  EXPECT_EQ("", pub.printPrivateKey("pass"));
  EXPECT_QUEUE_CLEAN();
}

TEST_F(RSAKeyPairTest, PrivateKeyTravelsEncrypted) {
  const secure_string text = key().printPrivateKey("correct horse");
  EXPECT_EQ(0u, text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----\n")) << text;
  EXPECT_NE(text, key().printPrivateKey("correct horse")) << "a fresh salt each time";

  RSAKeyPair other;
  EXPECT_FALSE(other.setPrivateKey(text, "correct hors"));
  EXPECT_FALSE(other.setPrivateKey(text, ""));
  EXPECT_TRUE(other.empty()) << "a failed read changes nothing";
  EXPECT_QUEUE_CLEAN();

  ASSERT_TRUE(other.setPrivateKey(text, "correct horse"));
  EXPECT_FALSE(other.emptyPrivateKey() || other.emptyPublicKey());
  EXPECT_EQ(key().printPublicKey(), other.printPublicKey());
  EXPECT_EQ("x", other.private_decrypt(key().public_encrypt("x")));
  EXPECT_EQ(key().sign("x"), other.sign("x"));
  // A wrong pass phrase keeps the key that is there.
  EXPECT_FALSE(other.setPrivateKey(text, "wrong"));
  EXPECT_EQ(key().printPublicKey(), other.printPublicKey());

  // Longer than OpenSSL's pass-phrase buffer, and empty: both round-trip.
  for (const secure_string& pass : {secure_string(3000, 'p'), secure_string()}) {
    RSAKeyPair again;
    const secure_string locked = key().printPrivateKey(pass);
    ASSERT_FALSE(locked.empty()) << pass.size();
    EXPECT_TRUE(again.setPrivateKey(locked, pass)) << pass.size();
    EXPECT_FALSE(again.setPrivateKey(locked, "not it")) << pass.size();
  }

  // The pair and the three-text constructor.
  const secure_string pub = key().printPublicKey();
  RSAKeyPair both(pub, text, "correct horse");
  EXPECT_FALSE(both.emptyPrivateKey());
  EXPECT_EQ(key().sign("y"), both.sign("y"));
  RSAKeyPair halfway(pub, text, "wrong");
  EXPECT_TRUE(halfway.emptyPrivateKey() && !halfway.emptyPublicKey()) << "keeps what was read";
  RSAKeyPair none("junk", text, "correct horse");
  EXPECT_TRUE(none.empty()) << "no private key after a public key that failed";
  EXPECT_FALSE(none.setKeyPair(pub, "junk", "correct horse"));
  EXPECT_TRUE(none.emptyPrivateKey() && !none.emptyPublicKey());
  EXPECT_QUEUE_CLEAN();
}

TEST_F(RSAKeyPairTest, BadKeyTextsAreRefusedAndChangeNothing) {
  const secure_string pub = key().printPublicKey(), priv = key().printPrivateKey("p");
  const std::string pubDer = pemBody(pub);
  const std::string header = "-----BEGIN RSA PUBLIC KEY-----\n";
  const secure_string refusedPublic[] = {
      "",
      "garbage",
      pub.substr(0, pub.size() / 2),                // cut in the middle
      pem("RSA PUBLIC KEY", pubDer.substr(0, 60)),  // well-framed, truncated DER
      pem("RSA PUBLIC KEY", std::string(40, '\xFF')),
      pem("PUBLIC KEY", pubDer),  // another kind of PEM
      priv,
      // Encrypted PEM headers: refused, without asking anybody for a pass phrase.
      secure_string(header.begin(), header.end()) +
          "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n" +
          zq::Base64::encode(std::string(32, 'k')) + "\n-----END RSA PUBLIC KEY-----\n",
  };
  RSAKeyPair holder = publicHalf();
  for (const secure_string& text : refusedPublic) {
    EXPECT_FALSE(holder.setPublicKey(text)) << text;
    EXPECT_QUEUE_CLEAN();
  }
  EXPECT_EQ(pub, holder.printPublicKey()) << "failed reads left the key alone";

  const std::string privDer = pemBody(priv);
  const secure_string refusedPrivate[] = {"",
                                          "garbage",
                                          priv.substr(0, priv.size() - 40),
                                          pub,
                                          pem("ENCRYPTED PRIVATE KEY", privDer.substr(0, privDer.size() / 2)),
                                          pem("RSA PRIVATE KEY", pubDer)};
  for (const secure_string& text : refusedPrivate) {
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
    RSAKeyPair target;
    target.setPublicKey(secure_string(text.begin(), text.end()));
    target.setPrivateKey(secure_string(text.begin(), text.end()), "p");
    EXPECT_QUEUE_CLEAN();
  }
}

TEST_F(RSAKeyPairTest, TinyAndZeroModulusKeys) {
  // RSAPublicKey { n, e } with a one-byte modulus, and with a zero one.
  RSAKeyPair tiny;
  ASSERT_TRUE(tiny.setPublicKey(pem("RSA PUBLIC KEY", std::string("\x30\x07\x02\x02\x00\xC5\x02\x01\x03", 9))));
  EXPECT_FALSE(tiny.empty());
  EXPECT_EQ(0, tiny.maxDataSize()) << "never negative";
  EXPECT_EQ("", tiny.public_encrypt("abc"));
  EXPECT_EQ("", tiny.public_decrypt("\x01"));
  EXPECT_FALSE(tiny.verify("", "\x01"));

  RSAKeyPair zero;
  ASSERT_TRUE(zero.setPublicKey(pem("RSA PUBLIC KEY", std::string("\x30\x06\x02\x01\x00\x02\x01\x03", 8))));
  EXPECT_TRUE(zero.empty() && zero.emptyPublicKey());
  EXPECT_EQ(0, zero.maxDataSize());
  EXPECT_EQ("", zero.public_encrypt("abc"));
  EXPECT_QUEUE_CLEAN();
}

TEST_F(RSAKeyPairTest, CopiesShareOneKey) {
  RSAKeyPair a(key());
  RSAKeyPair b;
  b = a;
  EXPECT_EQ("shared", b.private_decrypt(a.public_encrypt("shared")));
  EXPECT_EQ(a.sign("s"), b.sign("s"));
  a.clear();
  EXPECT_TRUE(a.empty());
  ASSERT_FALSE(b.empty()) << "clear drops this object's reference only";
  EXPECT_EQ("still", key().private_decrypt(b.public_encrypt("still")));

  // Assigning an empty object empties; assigning to itself keeps the key.
  const RSAKeyPair& same = b;
  b = same;
  EXPECT_FALSE(b.empty());
  RSAKeyPair c(b);
  b = a;
  EXPECT_TRUE(b.empty());
  EXPECT_FALSE(c.empty());
  RSAKeyPair d(a);
  EXPECT_TRUE(d.empty());

  // A new key for one copy leaves the other with the old one.
  RSAKeyPair e(c);
  e.setPublicKey(key().printPublicKey());
  EXPECT_TRUE(e.emptyPrivateKey());
  EXPECT_FALSE(c.emptyPrivateKey());
  EXPECT_EQ("c", c.private_decrypt(key().public_encrypt("c")));
}

TEST_F(RSAKeyPairTest, CreateReplacesOrEmpties) {
  RSAKeyPair pair(key());
  RSAKeyPair copy(pair);
  pair.create(256);  // below OpenSSL's minimum
  EXPECT_TRUE(pair.empty());
  EXPECT_FALSE(copy.empty());
  EXPECT_QUEUE_CLEAN();
  pair.create(16385);  // above what any operation would take; refused at once
  EXPECT_TRUE(pair.empty());
  pair.create(-1);
  EXPECT_TRUE(pair.empty());
  EXPECT_QUEUE_CLEAN();

  pair.create(512);
  EXPECT_EQ(64 - 12, pair.maxDataSize());
  EXPECT_FALSE(pair.emptyPrivateKey());
  EXPECT_NE(pair.printPublicKey(), copy.printPublicKey());
  EXPECT_EQ(copy.printPublicKey(), key().printPublicKey()) << "the copy keeps the old key";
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
  // Runs openssl with `args`; a failure is reported with its output.
  void openssl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const zq::test::ChildResult result = zq::test::runChild(argv);
    ASSERT_TRUE(result.exited && result.exitCode == 0) << argv[1] << ": " << result.output;
  }

  fs::path m_dir;
};

TEST_F(RSAKeyPairOpenSslTest, OpenSslReadsOurKeysAndSignatures) {
  write("pub.pem", key().printPublicKey());
  ASSERT_NO_FATAL_FAILURE(
      openssl({"rsa", "-RSAPublicKey_in", "-pubin", "-in", path("pub.pem"), "-pubout", "-out", path("spki.pem")}));
  // Back to PKCS #1 from the standard form: the very text we printed.
  ASSERT_NO_FATAL_FAILURE(
      openssl({"rsa", "-pubin", "-in", path("spki.pem"), "-RSAPublicKey_out", "-out", path("again.pem")}));
  EXPECT_EQ(key().printPublicKey(), read("again.pem"));

  write("priv.pem", key().printPrivateKey("s3cret pass"));
  ASSERT_NO_FATAL_FAILURE(openssl(
      {"pkey", "-in", path("priv.pem"), "-passin", "pass:s3cret pass", "-pubout", "-out", path("fromPriv.pem")}));
  EXPECT_EQ(read("spki.pem"), read("fromPriv.pem"));

  const secure_string data = bytes(116, 'A');
  write("sig.bin", key().sign(data));
  ASSERT_NO_FATAL_FAILURE(
      openssl({"pkeyutl", "-verifyrecover", "-pubin", "-inkey", path("spki.pem"), "-in", path("sig.bin"), "-out",
               path("recovered.bin"), "-pkeyopt", "rsa_padding_mode:pkcs1"}));
  EXPECT_EQ(data, read("recovered.bin"));
}

TEST_F(RSAKeyPairOpenSslTest, WeReadOpenSslKeys) {
  ASSERT_NO_FATAL_FAILURE(openssl({"genrsa", "-out", path("gen.pem"), "1024"}));
  ASSERT_NO_FATAL_FAILURE(openssl({"pkcs8", "-topk8", "-in", path("gen.pem"), "-v2", "aes-256-cbc", "-passout",
                                   "pass:their pass", "-out", path("gen8.pem")}));
  ASSERT_NO_FATAL_FAILURE(openssl({"rsa", "-in", path("gen.pem"), "-RSAPublicKey_out", "-out", path("genpub.pem")}));

  RSAKeyPair theirs;
  EXPECT_FALSE(theirs.setPrivateKey(read("gen8.pem"), "our pass"));
  ASSERT_TRUE(theirs.setPrivateKey(read("gen8.pem"), "their pass"));
  EXPECT_EQ(116, theirs.maxDataSize());
  EXPECT_EQ(read("genpub.pem"), theirs.printPublicKey());

  // Their encryption, our decryption.
  write("plain.bin", "interoperable");
  ASSERT_NO_FATAL_FAILURE(openssl({"pkeyutl", "-encrypt", "-inkey", path("gen.pem"), "-in", path("plain.bin"), "-out",
                                   path("cipher.bin"), "-pkeyopt", "rsa_padding_mode:pkcs1"}));
  EXPECT_EQ("interoperable", theirs.private_decrypt(read("cipher.bin")));
  EXPECT_QUEUE_CLEAN();
}

}  // namespace
