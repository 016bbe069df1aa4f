// Names parameterised tests after their case's `name` field.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}
