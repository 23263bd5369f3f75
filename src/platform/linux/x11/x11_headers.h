#pragma once
// Xlib and the extensions used here, without Xlib's `Status` macro (it would rename
// orvale::Status in every file that follows). Include only from .cpp files of this folder.

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XKBstr.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#undef Status
