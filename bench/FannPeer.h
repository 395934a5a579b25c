// The peer every measurement here compares with: a FANN network (single
// precision) set up as the program learns. FANN_SIGMOID with steepness 0.5
// for hidden and output cells, learning rate 0.5 (the factor 0.50),
// momentum 0, incremental training (one fann_train per pattern), the linear
// error function; first weights drawn from lo .. hi after srand(1).
#pragma once

#include <floatfann.h>

#include <cstdlib>

namespace fannpeer {

// A new network of the layer sizes; the caller owns it (fann_destroy).
inline struct fann* Create(int inputs, int hidden, int outputs, float lo, float hi) {
  std::srand(1);
  struct fann* ann = fann_create_standard(3, inputs, hidden, outputs);
  fann_set_activation_function_hidden(ann, FANN_SIGMOID);
  fann_set_activation_function_output(ann, FANN_SIGMOID);
  fann_set_activation_steepness_hidden(ann, 0.5f);
  fann_set_activation_steepness_output(ann, 0.5f);
  fann_set_learning_rate(ann, 0.5f);
  fann_set_learning_momentum(ann, 0.0f);
  fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
  fann_set_train_error_function(ann, FANN_ERRORFUNC_LINEAR);
  fann_randomize_weights(ann, lo, hi);
  return ann;
}

}  // namespace fannpeer
