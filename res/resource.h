// Resource identifiers of Parvex.rc, shared with the dialog code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_PARVEX_DIALOG 102
#define IDR_MAINFRAME 128

// The About item of the system menu (the low four bits stay free for the
// system's own use of command ids).
#define IDM_ABOUTBOX 0x0010

#define IDC_SECONDS 1006
#define IDC_SWEEP_START 1007
#define IDC_SWEEP_END 1008
#define IDC_FREQUENCY 1009
#define IDC_ATTENUATION 1010
#define IDC_NOTES 1011
#define IDC_SAMPLE_RATE 1012
#define IDC_OUTPUT 1013
#define IDC_DEVICE 1014
#define IDC_SINEWAVE 1015
#define IDC_PINK_NOISE 1016
#define IDC_WHITE_NOISE 1017
#define IDC_LINEAR_SWEEP 1018
#define IDC_LOG_SWEEP 1019
#define IDC_TONE_BURST 1020
#define IDC_PLAY 1021
#define IDC_LEFT 1022
#define IDC_BOTH 1023
#define IDC_RIGHT 1024
