// FANN's learning run of a network that kelvaron-cli knows, for timing
// both from outside (bench/outside_runs.py): the patterns of a CSV file as
// `kelvaron-cli export` writes it, a network of the same layer sizes with
// FANN's own first weights (0 .. 0.99), then PASSES passes of fann_train
// over the patterns in order, the mean squared error of each pass on
// standard output as "pass,error" lines (as kelvaron-cli learn writes its
// errors). Settings as in kelvaron_bench (FannPeer.h).
//
// Usage: fann_learn PATTERNS.csv INPUTS HIDDEN OUTPUTS PASSES [centred]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FannPeer.h"

int main(int argc, char** argv) {
  const bool centred = argc == 7 && std::string(argv[6]) == "centred";
  if (argc != 6 && !centred) {
    std::fprintf(stderr, "usage: fann_learn PATTERNS.csv INPUTS HIDDEN OUTPUTS PASSES [centred]\n");
    return 1;
  }
  const int nIn = std::atoi(argv[2]);
  const int nHid = std::atoi(argv[3]);
  const int nOut = std::atoi(argv[4]);
  const int passes = std::atoi(argv[5]);
  std::ifstream file(argv[1]);
  std::string line;
  std::getline(file, line);  // the header
  std::vector<std::vector<fann_type>> in, out;
  while (std::getline(file, line) && in.size() < 20) {
    std::stringstream fields(line);
    std::string field;
    std::vector<fann_type> row;
    for (int k = 0; k < nIn + nOut && std::getline(fields, field, ','); ++k) {
      row.push_back(std::strtof(field.c_str(), nullptr));
    }
    if (static_cast<int>(row.size()) != nIn + nOut) continue;
    in.emplace_back(row.begin(), row.begin() + nIn);
    out.emplace_back(row.begin() + nIn, row.end());
  }
  if (in.empty() || nIn < 1 || nOut < 1 || nHid < 1) {
    std::fprintf(stderr, "fann_learn: no patterns of %d inputs and %d outputs\n", nIn, nOut);
    return 1;
  }
  struct fann* ann = centred ? fannpeer::Create(nIn, nHid, nOut, -0.5f, 0.49f)
                             : fannpeer::Create(nIn, nHid, nOut, 0.0f, 0.99f);
  std::printf("pass,error\n");
  for (int pass = 1; pass <= passes; ++pass) {
    fann_reset_MSE(ann);
    for (size_t p = 0; p < in.size(); ++p) fann_train(ann, in[p].data(), out[p].data());
    std::printf("%d,%.4f\n", pass, static_cast<double>(fann_get_MSE(ann)));
  }
  fann_destroy(ann);
  return 0;
}
