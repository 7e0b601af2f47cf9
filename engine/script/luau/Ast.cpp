#include "script/luau/Ast.h"

namespace brivel::luau {

const char* toString(UnaryOp op) {
    switch (op) {
    case UnaryOp::Not: return "not";
    case UnaryOp::Minus: return "-";
    case UnaryOp::Len: return "#";
    }
    return "?";
}

const char* toString(BinaryOp op) {
    switch (op) {
    case BinaryOp::Add: return "+";
    case BinaryOp::Sub: return "-";
    case BinaryOp::Mul: return "*";
    case BinaryOp::Div: return "/";
    case BinaryOp::FloorDiv: return "//";
    case BinaryOp::Mod: return "%";
    case BinaryOp::Pow: return "^";
    case BinaryOp::Concat: return "..";
    case BinaryOp::CompareNe: return "~=";
    case BinaryOp::CompareEq: return "==";
    case BinaryOp::CompareLt: return "<";
    case BinaryOp::CompareLe: return "<=";
    case BinaryOp::CompareGt: return ">";
    case BinaryOp::CompareGe: return ">=";
    case BinaryOp::And: return "and";
    case BinaryOp::Or: return "or";
    }
    return "?";
}

} // namespace brivel::luau
