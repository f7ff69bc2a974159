#include <gtest/gtest.h>

#include "errors.h"
#include "test_support.h"

namespace picture {
namespace {

using namespace picture::testing;

}  // namespace
}  // namespace picture
