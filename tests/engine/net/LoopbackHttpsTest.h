#pragma once

// Test fixtures over LoopbackHttps.h: the throwaway certificates are made once per test suite
// (the openssl calls are slow), the HTTPS server anew for every test.

#include <gtest/gtest.h>

#include <memory>

#include "LoopbackHttps.h"

namespace net_testing {

// A derived SetUp runs this one first: ASSERT_NO_FATAL_FAILURE(CertificatesTest::SetUp()).
class CertificatesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { certs_ = new TestCertificates(); }
    static void TearDownTestSuite() {
        delete certs_;
        certs_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(certs_->ok()) << certs_->error(); }

    static inline TestCertificates* certs_ = nullptr;
};

// Adds a server with the certificates on loopback; the derived SetUp adds its handlers to
// server_->http() and starts it.
class LoopbackHttpsTest : public CertificatesTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CertificatesTest::SetUp());
        server_ = std::make_unique<HttpsServer>(certs_->server_cert(), certs_->server_key());
    }

    std::unique_ptr<HttpsServer> server_;
};

}  // namespace net_testing
