// What the data manager asks of the plug-and-play data source beside DataSource: setting a digital
// output of one of its interfaces (the calculator's output function uses it while a run is active).
#pragma once

class DigitalOutputControl {
public:
    virtual ~DigitalOutputControl() = default;
    // Output 1 or 2 of interface number interfaceNumber (from 1); 0, or -1 when there is no such interface.
    virtual int SetDigitalOutput(int interfaceNumber, int output, int on) = 0;
};
