// The class library the dialog application is written against: run-time
// class information, message maps, windows, controls, dialogs, data
// exchange, drawing and the application object.
#pragma once

#include "App.h"
#include "Dialog.h"
#include "Gdi.h"
#include "Object.h"
#include "String.h"
#include "Wnd.h"
