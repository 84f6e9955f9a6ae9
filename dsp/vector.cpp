// The two vector kinds the program uses, instantiated once here.
#include "dsp/vector.h"

template class SampleStorage<float>;
template class SampleStorage<ComplexFloat>;
template class SampleVector<float>;
template class SampleVector<ComplexFloat>;
