// cookie_mirror.h — keeps the cookie mirror (cookies.h), from which the service
// client reads the sign-in token, current with the shared web profile's store.
#pragma once

namespace cookie_mirror {

// Feeds the mirror from the profile's cookie store, starting with the cookies it
// stored in earlier runs, and follows every later change. On the UI thread, once
// the application object exists and before anything else makes the profile (it
// reads the engine's cookie file, which the engine locks once it opens it); a
// second call does nothing.
void start();

}  // namespace cookie_mirror
