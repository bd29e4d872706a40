#include "GisRTree.h"

#include <stdexcept>

TGIS_RTree::TGIS_RTree(const std::string& path) : path_(path) { Open(); }
TGIS_RTree::~TGIS_RTree() = default;
void TGIS_RTree::Open() {}
void TGIS_RTree::Insert(const TGIS_Extent&, std::int32_t) { throw std::logic_error("not built yet"); }
std::int32_t TGIS_RTree::Delete(const TGIS_Extent&, std::int32_t) { throw std::logic_error("not built yet"); }
std::int32_t TGIS_RTree::SearchFirst(const TGIS_Extent&, std::int32_t) { throw std::logic_error("not built yet"); }
std::int32_t TGIS_RTree::SearchNext() { throw std::logic_error("not built yet"); }
void TGIS_RTree::Reset() {}
void TGIS_RTree::RecomputeCover(Leaf&) {}
