// velmor: the command-line host. For now it loads a brain script given as
// argument (or starts with an empty brain), reads lines on standard input
// and prints each reply.
#include <unistd.h>

#include <iostream>
#include <string>

#include "brain/brain.h"
#include "script/script_reader.h"

int main(int argc, char** argv) {
  velmor::BrainClass brain;
  if (argc > 1) {
    velmor::EngineCall call(brain);
    velmor::ReadScriptFile(brain, argv[1]);
    brain.RunInitializeClauses();
  }
  std::string line;
  const bool interactive = isatty(0);
  while (true) {
    if (interactive) std::cout << "> " << std::flush;
    if (!std::getline(std::cin, line)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << brain.GetResponseFor(line) << std::endl;
  }
  brain.RunFinalizeClauses();
  std::string rest;
  for (const auto& e : brain.OutputList.Entries()) rest += e.Text;
  if (!rest.empty()) std::cout << rest << std::endl;
  return 0;
}
