// GoogleTest tables of cases: a case is a struct whose `name` says what it
// checks, and a table's test class is CaseTest over that struct and the
// fixture it needs. One printer serves every table, so that a failure or a
// listing names the case rather than dumping its bytes.
#ifndef VELLANTO_TESTS_CASE_TABLE_H
#define VELLANTO_TESTS_CASE_TABLE_H

#include <gtest/gtest.h>

#include <ostream>

// In each test file's own unnamed namespace, where its cases are declared, so
// that GoogleTest's printer finds this beside them.
namespace {

template <class Case>
auto operator<<(std::ostream &os, const Case &c) -> decltype(os << c.name) {
    return os << c.name;
}

template <class Case, class Fixture = ::testing::Test>
class CaseTest : public Fixture, public ::testing::WithParamInterface<Case> {};

}  // namespace

#endif
