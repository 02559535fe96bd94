#pragma once

namespace quorvel {

// Must run before the application object exists: the web engine needs a
// shared OpenGL context from the start, even though it is loaded later.
void prepareWebViewBeforeApplication();

} // namespace quorvel
