// The one way into the platform's headers: Win32, COM, DirectShow and Video for Windows.
// Every file of the module includes this instead of any platform header, so that the
// order of platform includes is decided once, here.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <control.h>
#include <uuids.h>
#include <evcode.h>
#include <vfwmsgs.h>
#include <vfw.h>
#include <cstdint>
#include <new>
