#include "script/luau/AstChildren.h"

namespace brivel::luau {

namespace {

struct Walker {
    void (*visit)(void*, AstNode*);
    void* context;

    void operator()(AstNode* n) const {
        if (n)
            visit(context, n);
    }
    void local(const AstLocal* l) const {
        if (l && l->annotation)
            visit(context, l->annotation);
    }
    void attributes(const AstArray<AstAttr*>& list) const {
        for (const AstAttr* a : list)
            for (AstExpr* e : a->args)
                (*this)(e);
    }
    void generics(const AstArray<AstGenericType*>& types, const AstArray<AstGenericTypePack*>& packs) const {
        for (const AstGenericType* g : types)
            (*this)(g->defaultValue);
        for (const AstGenericTypePack* g : packs)
            (*this)(g->defaultValue);
    }
    void typeList(const AstTypeList& list) const {
        for (AstType* t : list.types)
            (*this)(t);
        (*this)(list.tailType);
    }
    void typeArgs(const AstArray<AstTypeOrPack>& list) const {
        for (const AstTypeOrPack& t : list) {
            (*this)(t.type);
            (*this)(t.pack);
        }
    }
};

} // namespace

void forEachChild(const AstNode* node, void (*visit)(void* context, AstNode* child), void* context) {
    Walker w{visit, context};
    switch (node->kind) {
    case AstKind::ExprGroup: w(static_cast<const AstExprGroup*>(node)->expr); break;
    case AstKind::ExprCall: {
        const auto* n = static_cast<const AstExprCall*>(node);
        w(n->func);
        for (AstExpr* a : n->args)
            w(a);
        break;
    }
    case AstKind::ExprIndexName: w(static_cast<const AstExprIndexName*>(node)->expr); break;
    case AstKind::ExprIndexExpr:
        w(static_cast<const AstExprIndexExpr*>(node)->expr);
        w(static_cast<const AstExprIndexExpr*>(node)->index);
        break;
    case AstKind::ExprFunction: {
        const auto* n = static_cast<const AstExprFunction*>(node);
        w.attributes(n->attributes);
        w.generics(n->generics, n->genericPacks);
        for (const AstLocal* a : n->args)
            w.local(a);
        w(n->varargAnnotation);
        w(n->returnAnnotation);
        w(n->body);
        break;
    }
    case AstKind::ExprTable:
        for (const auto& item : static_cast<const AstExprTable*>(node)->items) {
            w(item.key);
            w(item.value);
        }
        break;
    case AstKind::ExprUnary: w(static_cast<const AstExprUnary*>(node)->expr); break;
    case AstKind::ExprBinary:
        w(static_cast<const AstExprBinary*>(node)->left);
        w(static_cast<const AstExprBinary*>(node)->right);
        break;
    case AstKind::ExprTypeAssertion:
        w(static_cast<const AstExprTypeAssertion*>(node)->expr);
        w(static_cast<const AstExprTypeAssertion*>(node)->annotation);
        break;
    case AstKind::ExprIfElse: {
        const auto* n = static_cast<const AstExprIfElse*>(node);
        w(n->condition);
        w(n->trueExpr);
        w(n->falseExpr);
        break;
    }
    case AstKind::ExprInterpString:
        for (AstExpr* e : static_cast<const AstExprInterpString*>(node)->expressions)
            w(e);
        break;
    case AstKind::ExprInstantiate:
        w(static_cast<const AstExprInstantiate*>(node)->expr);
        w.typeArgs(static_cast<const AstExprInstantiate*>(node)->typeArguments);
        break;
    case AstKind::ExprError:
        for (AstExpr* e : static_cast<const AstExprError*>(node)->expressions)
            w(e);
        break;

    case AstKind::StatBlock:
        for (AstStat* s : static_cast<const AstStatBlock*>(node)->body)
            w(s);
        break;
    case AstKind::StatIf: {
        const auto* n = static_cast<const AstStatIf*>(node);
        w(n->condition);
        w(n->thenBody);
        w(n->elseBody);
        break;
    }
    case AstKind::StatWhile:
        w(static_cast<const AstStatWhile*>(node)->condition);
        w(static_cast<const AstStatWhile*>(node)->body);
        break;
    case AstKind::StatRepeat:
        w(static_cast<const AstStatRepeat*>(node)->body);
        w(static_cast<const AstStatRepeat*>(node)->condition);
        break;
    case AstKind::StatReturn:
        for (AstExpr* e : static_cast<const AstStatReturn*>(node)->list)
            w(e);
        break;
    case AstKind::StatExpr: w(static_cast<const AstStatExpr*>(node)->expr); break;
    case AstKind::StatLocal: {
        const auto* n = static_cast<const AstStatLocal*>(node);
        for (const AstLocal* l : n->vars)
            w.local(l);
        for (AstExpr* e : n->values)
            w(e);
        break;
    }
    case AstKind::StatFor: {
        const auto* n = static_cast<const AstStatFor*>(node);
        w.local(n->var);
        w(n->from);
        w(n->to);
        w(n->step);
        w(n->body);
        break;
    }
    case AstKind::StatForIn: {
        const auto* n = static_cast<const AstStatForIn*>(node);
        for (const AstLocal* l : n->vars)
            w.local(l);
        for (AstExpr* e : n->values)
            w(e);
        w(n->body);
        break;
    }
    case AstKind::StatAssign: {
        const auto* n = static_cast<const AstStatAssign*>(node);
        for (AstExpr* e : n->vars)
            w(e);
        for (AstExpr* e : n->values)
            w(e);
        break;
    }
    case AstKind::StatCompoundAssign:
        w(static_cast<const AstStatCompoundAssign*>(node)->var);
        w(static_cast<const AstStatCompoundAssign*>(node)->value);
        break;
    case AstKind::StatFunction:
        w(static_cast<const AstStatFunction*>(node)->name);
        w(static_cast<const AstStatFunction*>(node)->func);
        break;
    case AstKind::StatLocalFunction: w(static_cast<const AstStatLocalFunction*>(node)->func); break;
    case AstKind::StatTypeAlias: {
        const auto* n = static_cast<const AstStatTypeAlias*>(node);
        w.generics(n->generics, n->genericPacks);
        w(n->type);
        break;
    }
    case AstKind::StatTypeFunction: w(static_cast<const AstStatTypeFunction*>(node)->body); break;
    case AstKind::StatError: {
        const auto* n = static_cast<const AstStatError*>(node);
        for (AstExpr* e : n->expressions)
            w(e);
        for (AstStat* s : n->statements)
            w(s);
        break;
    }

    case AstKind::TypeReference: w.typeArgs(static_cast<const AstTypeReference*>(node)->parameters); break;
    case AstKind::TypeTable: {
        const auto* n = static_cast<const AstTypeTable*>(node);
        for (size_t i = 0; i <= n->props.size; ++i) {
            if (n->indexer && n->indexerPosition == i) {
                if (!n->indexer->arrayForm)
                    w(n->indexer->indexType);
                w(n->indexer->resultType);
            }
            if (i < n->props.size)
                w(n->props[i].type);
        }
        break;
    }
    case AstKind::TypeFunction: {
        const auto* n = static_cast<const AstTypeFunction*>(node);
        w.attributes(n->attributes);
        w.generics(n->generics, n->genericPacks);
        w.typeList(n->argTypes);
        w(n->returnTypes);
        break;
    }
    case AstKind::TypeTypeof: w(static_cast<const AstTypeTypeof*>(node)->expr); break;
    case AstKind::TypeUnion:
        for (AstType* t : static_cast<const AstTypeUnion*>(node)->types)
            w(t);
        break;
    case AstKind::TypeIntersection:
        for (AstType* t : static_cast<const AstTypeIntersection*>(node)->types)
            w(t);
        break;
    case AstKind::TypeOptional: w(static_cast<const AstTypeOptional*>(node)->type); break;
    case AstKind::TypeGroup: w(static_cast<const AstTypeGroup*>(node)->type); break;
    case AstKind::TypeError:
        for (AstType* t : static_cast<const AstTypeError*>(node)->types)
            w(t);
        break;
    case AstKind::TypePackExplicit: w.typeList(static_cast<const AstTypePackExplicit*>(node)->typeList); break;
    case AstKind::TypePackVariadic: w(static_cast<const AstTypePackVariadic*>(node)->variadicType); break;
    default: break;
    }
}

} // namespace brivel::luau
