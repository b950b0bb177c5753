// zdisplayhost: creates a registered display by class identifier in an offscreen container, gives it the
// samples of a data file as its input and saves what it shows as a PNG.
//   zdisplayhost <class identifier> <data file> <picture.png> [width height]
// The data file holds one sample per line: two numbers (time and value) separated by blanks or a tab.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"
#include "display/DisplayTestHost.h"
#include "platform/com.h"
#include "platform/context.h"
#include "platform/gui/application.h"
#include "platform/gui/testing.h"

int main(int argc, char** argv) {
    platform::ProcessContext context;  // the program's state ends with main
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: zdisplayhost <class identifier> <data file> <picture.png> [width height]\n");
        return 2;
    }
    platform::com::CLSID clsid{};
    if (!platform::com::ParseGuid(WString(argv[1]).View(), &clsid)) {
        std::fprintf(stderr, "zdisplayhost: \"%s\" is not a class identifier\n", argv[1]);
        return 2;
    }
    int width = argc == 6 ? std::atoi(argv[4]) : 550;
    int height = argc == 6 ? std::atoi(argv[5]) : 300;
    if (width < 1 || height < 1 || width > 10000 || height > 10000) {
        std::fprintf(stderr, "zdisplayhost: the size must be 1 to 10000 pixels each way\n");
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "zdisplayhost: cannot read %s\n", argv[2]);
        return 1;
    }
    platform::gui::Application app(argc, argv);
    DataPublisher publisher;
    DataStore* store = nullptr;
    publisher.BeginDataSet(1, &store, nullptr);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream fields(line);
        SampleRecord s{};
        s.valueCount = 2;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (!(fields >> s.values[0] >> s.values[1])) {
            std::fprintf(stderr, "zdisplayhost: %s, line %d: expected two numbers\n", argv[2], number);
            return 1;
        }
        publisher.AddDataPoint(&s);
    }
    display_test::DisplayHost host({0, 0, width, height});
    platform::com::HRESULT hr = host.Create(clsid);
    if (platform::com::FAILED(hr)) {
        std::fprintf(stderr, "zdisplayhost: the display cannot be created: %s\n",
                     platform::com::LastComError().c_str());
        return 1;
    }
    DataHandle input{&publisher, store, 0};
    host.display()->AddInput(&input, &input.inputId, 0);
    host.display()->SetRunState(0);
    platform::Rect all = host.displayRect();
    host.Paint(all);
    platform::gui::testing::RunUntilIdle();
    bool saved = host.SavePng(argv[3]);
    host.display()->RemoveInput(input.inputId);
    host.Destroy();
    if (!saved) {
        std::fprintf(stderr, "zdisplayhost: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
