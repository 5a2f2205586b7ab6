// Names for the driver interface's codes, written once for the debug log and
// the tests.
#pragma once

// The published name of an ASIO sample type ("ASIOSTInt32LSB"), or
// "Unknown format" for any other value, negative ones included.
const char* AsioSampleTypeName(long type);

// True for the output sample types the engine can play: ASIOSTInt16LSB,
// ASIOSTInt24LSB, ASIOSTInt32LSB, ASIOSTFloat32LSB and ASIOSTInt32LSB24.
bool IsPlayableSampleType(long type);
