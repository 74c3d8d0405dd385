// Serves one folder the way the program serves its runtime page, for wrk.
#include <cstdio>
#include <filesystem>

#include "lib/notebook_services/resource_server.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: serve_folder <folder>\n");
    return 2;
  }
  notebook_services::serve_resources(std::filesystem::path(argv[1]));
  return 1;  // only when the server could not start
}
