#pragma once

#include <functional>
#include <memory>

// Places a node read in ascending left-bound order under its parent in ATree,
// by the nested-set bounds alone: a node whose left bound follows its parent's
// is the first child, one whose right bound precedes the parent's is the last
// child, one whose left bound follows a child's right bound is that child's
// next sibling. Takes the node when it finds its place; false leaves it with
// the caller.
template <class Node, class List>
bool AddNodeByBounds(Node* ATree, std::unique_ptr<Node>& ANode, List Node::*AChildren)
{
    if (ATree->Lft() + 1 == ANode->Lft() || ATree->Rgt() - 1 == ANode->Rgt()) {
        (ATree->*AChildren).Add(std::move(ANode));
        return true;
    }
    for (Node* c : ATree->*AChildren) {
        if (c->Rgt() + 1 == ANode->Lft()) {
            (ATree->*AChildren).Add(std::move(ANode));
            return true;
        }
        if (AddNodeByBounds(c, ANode, AChildren))
            return true;
    }
    return false;
}

// The parent of a node read in ascending left-bound order, searched from ATree
// in pre-order: a node whose left bound follows n's makes n the parent (first
// child); one that follows n's right bound makes n's parent the parent (next
// sibling; the root has none). nullptr when the node fits nowhere.
template <class Node, class List>
Node* FindParentByLft(Node* ATree, int ALft, List Node::*AChildren)
{
    if (ALft == ATree->Lft() + 1)
        return ATree;
    if (ALft == ATree->Rgt() + 1)
        return ATree->Parent;
    for (Node* c : ATree->*AChildren)
        if (Node* p = FindParentByLft(c, ALft, AChildren))
            return p;
    return nullptr;
}

// Visits a node, then its children in order, depth first.
template <class Node, class List, class F>
void PreOrder(Node* ANode, List Node::*AChildren, const F& AVisit)
{
    AVisit(ANode);
    for (Node* c : ANode->*AChildren)
        PreOrder(c, AChildren, AVisit);
}

// Numbers a tree as a nested set: the left bound on entering a node, the right
// bound on leaving it, counting from 1, so N nodes use exactly 1 … 2N.
template <class Node, class List>
void RenumberTree(Node* ARoot, List Node::*AChildren)
{
    int counter = 0;
    std::function<void(Node*)> walk = [&](Node* ANode) {
        ANode->SetLft(++counter);
        for (Node* c : ANode->*AChildren)
            walk(c);
        ANode->SetRgt(++counter);
    };
    walk(ARoot);
}
