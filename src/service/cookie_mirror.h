// cookie_mirror.h — keeps the cookie mirror (cookies.h), from which the service
// client reads the sign-in token, current with the shared web profile's store,
// and keeps the sign-in in a file of the program's own (the kept sign-in of
// cookies.h), so that it outlives a run that the engine did not get to write.
#pragma once

namespace cookie_mirror {

// Feeds the mirror from the profile's cookie store, starting with the cookies it
// stored in earlier runs; puts back into the store (and the mirror) the sign-in
// that the engine's file missed and the kept file holds, or takes out the one
// the user signed out of since; then follows every later change, replacing the
// kept file shortly after each change of the sign-in. On the UI thread, once
// the application object exists and before anything else makes the profile (it
// reads the engine's cookie file, which the engine locks once it opens it); a
// second call does nothing.
void start();

}  // namespace cookie_mirror
