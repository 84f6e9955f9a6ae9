// The whole windowing layer for application code: include this one header.
#pragma once

#include "platform/base/post.h"
#include "platform/gui/afxstr.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/dialog.h"
#include "platform/gui/resources.h"
#include "platform/gui/shell.h"
#include "platform/gui/wintypes.h"
#include "platform/gui/wnd.h"
