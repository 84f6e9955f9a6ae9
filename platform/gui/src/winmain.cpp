// The program's entry point: the platform's start-up around the application object.
#include "platform/gui/app.h"

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
