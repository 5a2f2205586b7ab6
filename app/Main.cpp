// Parvex.exe: the one application object and the program's entry point.
#include "ParvexApp.h"

CParvexApp theApp;

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) { return AfxWinMain(hInstance); }
