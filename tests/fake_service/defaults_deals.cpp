// defaults_deals.cpp — standing answers for the deal-folder calls: passages may
// be sent, an upload is held as one bundle and removed again.
#include "fake_service.h"

namespace fake {

void install_deals_defaults(FakeService& s) {
    s.on("GET", "/api/desktop/passages/available", Answer::json({{"available", true}}));
    s.on("POST", "/api/desktop/passages", Answer::json({{"handle", "bundle-1"}}));
    s.on("DELETE", "/api/desktop/passages/*", Answer::status_only(204));
}

}  // namespace fake
