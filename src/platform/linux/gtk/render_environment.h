#pragma once
// Keeps GTK and WebKit from starting an OpenGL/EGL display. Both pages are static and drawn
// without the GPU (hardware acceleration is off), yet at start-up GTK (for its visuals) and WebKit
// (to find a render device, in the program and again in its web process) open one anyway, which
// loads the system's GL driver: with Mesa's software driver that is LLVM, about 20 MB in each
// process and a third of the time before the main window appears. Their small scripts need no
// JIT either.

#include <string>
#include <vector>

namespace orvale {

// Sets the environment variables that say so, before GTK and WebKit start (WebKit's processes
// inherit them). A variable the user set keeps its value. Returns the names it set (with the one
// that lists them for the program restarted after an update), which programs the user opens from
// here should not inherit.
std::vector<std::string> avoid_gl_display();

}  // namespace orvale
