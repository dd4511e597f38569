#pragma once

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
