// The program's entry point: everything happens in app::runMain.

#include "app/run.h"

int main(int argc, char** argv) {
  return app::runMain(argc, argv);
}
