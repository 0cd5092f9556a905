/*
 * Opening the placeholder port always throws a std::runtime_error.
 */
#include "Port.h"

#include <stdexcept>

int TUnknownPort::Open() { throw std::runtime_error("Обращение к несуществующему порту"); }
