// The firmware upgrade of connected devices: the programmer that reports its progress to the
// plug-and-play manager, the JTAG program player over the device protocol, and the image versions the
// manager compares (PlindoManager::UpgradeFirmware runs the sequence).
#pragma once
#include <cstdint>

#include "acquisition/link/JamPlayer.h"
#include "acquisition/link/PlindoProgrammer.h"

class PlindoDriver;
class PlindoManager;
class WString;

class Programmer : public PlindoProgrammer {
public:
    explicit Programmer(PlindoManager* target) : target(target) {}
    // The manager's progress: percent × scale / 100 at the begun depth.
    void Progress(int percent) override;

    PlindoManager* target;
    int scale = 100;
    int depth = 0;
};

// The player's JTAG hooks over requests 244 (one clock) and 245/246 (vectors of at most 128 bits).
class CJam : public CJAM {
public:
    CJam(PlindoManager* target, PlindoDriver* device, int depth);
    int JtagIo(int tms, int tdi, int readTdo) override;
    int JtagVector(int count, const uint8_t* tms, const uint8_t* tdi, uint8_t* tdo) override;
    void Message(const char*) override {}

    PlindoDriver* device;
    PlindoManager* target;
    int ok = 1;
    int depth;
    int expected = 820;
    int calls = 0;
    int lastPercent = 0;
};

// Runs a program's PROGRAM and then its VERIFY action: 0 success, 1 programming failed, 2 verifying failed.
int ProgramCpld(CJam& jam, const WString& path);

// The version of an installed image ("Wayvin.hex" and "Voltvane.S19" read whole, for their embedded
// tag); 0 when it is missing.
int FirmwareImageVersion(const WString& folder, const char16_t* imageName);
