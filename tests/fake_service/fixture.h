// fixture.h — what C++ tests of service calls share: one fake service for the
// test program, the region pointed at it, and a sign-in cookie in the mirror.
#pragma once

#include "service/cookies.h"
#include "fake_service.h"
#include "core/settings.h"
#include "support/failure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fake {

// Started on first use and kept for the whole test program; VEXA_SERVICE_BASE
// and VEXA_EXTRA_CA point the client at it.
inline FakeService& service() {
    static FakeService* s = [] {
        auto* made = new FakeService();
        setenv("VEXA_SERVICE_BASE", made->base().c_str(), 1);
        setenv("VEXA_EXTRA_CA", made->ca_file().c_str(), 1);
        return made;
    }();
    return *s;
}

inline void choose_region(std::optional<Region> r) {
    ASSERT_TRUE(support::succeeded(settings::update([&](Settings& s) { s.region = r; })));
}

// The cookie the web site leaves after signing in, on the fake's host.
inline cookies::Cookie token_cookie(std::string value = "tok-123") {
    return cookies::Cookie{"vexa_token", std::move(value), "127.0.0.1", "/", true, true, std::nullopt, ""};
}

// A fresh start for one test: no scripts, no records, the Global region, signed in.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service().reset();
        cookies::clear();
        cookies::add(token_cookie());
        setenv("LANGUAGE", "en_US", 1);
        choose_region(Region::global);
    }
    FakeService& fake() { return service(); }
};

}  // namespace fake
