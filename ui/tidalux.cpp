// The program Tidalux: the platform's main starts it through the application object.
#include "ui/noise_app.h"

CNoiseApp theApp;
