// The program's entry point; arguments are ignored.
#include "lineio/lineio.h"
#include "search/phases.h"

int main() {
  lineio::reset_io(lineio::system_platform());
  kovlat::KOVLAT();
}
