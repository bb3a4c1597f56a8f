/*
 * Looks up and edits the entries of a bucket within one transaction, and opens, creates and
 * deletes the buckets nested in it. Edits seek the key with a cursor, check what kind of entry is
 * there, and then change the leaf's Node in memory. nodes_ records the loaded nodes by page number
 * and children_ the opened nested buckets; both hold changes that the stored pages lack until
 * spill writes them, so lookups consult them first.
 */
#include "storage/kvstore/engine/bucket.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/node.h"
#include "storage/kvstore/engine/tx.h"

namespace ostrel::storage::kvstore::engine {

namespace {

// Nested buckets and tree levels together; a damaged file whose bucket
// entries lead back to an ancestor stops here.
constexpr int kMaxNesting = 256;

// The caller passes the error for an empty key, so put and createBucket can report different ones.
// A key of exactly kMaxKeySize bytes is accepted.
Status checkKey(std::string_view key, const Error& emptyError) {
  if (key.empty()) return emptyError;
  if (key.size() > kMaxKeySize) return ErrKeyTooLarge;
  return ok();
}

}  // namespace

// isInline needs both a zero root and a false topLevel_, so this flag keeps a top-level bucket
// from being taken for an inline one.
Bucket::Bucket(Tx& tx, BucketHeader header, bool topLevel) : tx_(&tx), header_(header), topLevel_(topLevel) {}

Bucket::Bucket(Tx& tx, BucketHeader header) : Bucket(tx, header, true) {}

Bucket::~Bucket() = default;

Result<std::unique_ptr<Bucket>> Bucket::fromEntry(Tx& tx, std::string_view value) {
  if (value.size() < sizeof(BucketHeader)) return corrupt("bucket entry: value shorter than its header");
  auto header = load<BucketHeader>(reinterpret_cast<const uint8_t*>(value.data()));
  std::unique_ptr<Bucket> b(new Bucket(tx, header, false));
  // A zero root means the leaf image follows the header in the entry. It is copied, so the bucket
  // does not depend on the parent's value bytes staying in place.
  if (header.root == 0) OSTREL_CHECK(b->setInline(std::string(value.substr(sizeof(BucketHeader)))));
  return b;
}

std::unique_ptr<Bucket> Bucket::makeEmpty(Tx& tx) {
  std::unique_ptr<Bucket> b(new Bucket(tx, BucketHeader{0, 0}, false));
  b->rootNode_ = tx.newNode(b.get(), true, nullptr);
  // Registered under page 0, the number an inline bucket's single leaf goes by, so ref(0) and
  // node(0) return this node and not the stored image.
  b->nodes_[0] = b->rootNode_;
  std::string image(b->rootNode_->size(), '\0');
  b->rootNode_->write(std::span(reinterpret_cast<uint8_t*>(image.data()), image.size()), 0, 0);
  (void)b->setInline(std::move(image));  // an empty leaf always parses
  return b;
}

Status Bucket::setInline(std::string image) {
  // The image moves into inline_ before parsing because inlinePage_ is a view of those bytes;
  // parsing the parameter first could leave the view pointing at a string that is gone.
  inline_ = std::move(image);
  OSTREL_TRY(inlinePage_,
             PageView::parse(std::span(reinterpret_cast<const uint8_t*>(inline_.data()), inline_.size()),
                             "inline bucket"));
  if (!inlinePage_.isLeaf()) return corrupt("inline bucket: not a leaf");
  return ok();
}

Status Bucket::requireWritable() const {
  if (!tx_->open()) return ErrTxClosed;
  if (!tx_->writable()) return ErrTxNotWritable;
  return ok();
}

Result<std::optional<std::string_view>> Bucket::get(std::string_view key) {
  if (!tx_->open()) return ErrTxClosed;
  Cursor c(*this);
  OSTREL_TRY(bool found, c.seekLeaf(key));
  if (!found || c.isBucket()) return std::optional<std::string_view>();
  return std::optional<std::string_view>(c.value());
}

Status Bucket::put(std::string_view key, std::string_view value) {
  OSTREL_CHECK(requireWritable());
  OSTREL_CHECK(checkKey(key, ErrKeyRequired));
  if (value.size() > kMaxValueSize) return ErrValueTooLarge;
  Cursor c(*this);
  OSTREL_TRY(bool found, c.seekLeaf(key));
  if (found && c.isBucket()) return ErrIncompatibleValue;
  // The node is asked for after the checks, so a refused key, value or entry kind never reaches
  // putValue.
  OSTREL_TRY(Node * n, c.node());
  n->putValue(key, value, 0);
  return ok();
}

Status Bucket::del(std::string_view key) {
  OSTREL_CHECK(requireWritable());
  Cursor c(*this);
  OSTREL_TRY(bool found, c.seekLeaf(key));
  if (!found) return ok();
  if (c.isBucket()) return ErrIncompatibleValue;
  OSTREL_TRY(Node * n, c.node());
  n->del(key);
  return ok();
}

Status Bucket::forEach(const std::function<Status(const Entry&)>& fn) {
  if (!tx_->open()) return ErrTxClosed;
  Cursor c(*this);
  for (auto at = c.first();; at = c.next()) {
    // Two layers: a failed result carries an error, while a false value means the entries have run
    // out.
    if (!at) return at.error();
    if (!*at) return ok();
    const bool isBucket = c.isBucket();
    OSTREL_CHECK(fn(Entry{c.key(), isBucket ? std::string_view() : c.value(), isBucket}));
  }
}

Result<Bucket*> Bucket::bucket(std::string_view name) {
  if (!tx_->open()) return ErrTxClosed;
  // An opened child may hold changes its parent entry does not show yet, so the same object is
  // returned again. Decoding the entry a second time would give a bucket without those changes.
  if (auto it = children_.find(name); it != children_.end()) return it->second.get();
  Cursor c(*this);
  OSTREL_TRY(bool found, c.seekLeaf(name));
  if (!found || !c.isBucket()) return static_cast<Bucket*>(nullptr);
  OSTREL_TRY(std::unique_ptr<Bucket> child, fromEntry(*tx_, c.value()));
  Bucket* raw = child.get();
  children_.emplace(std::string(name), std::move(child));
  return raw;
}

Result<Bucket*> Bucket::createBucket(std::string_view name) {
  OSTREL_CHECK(requireWritable());
  OSTREL_CHECK(checkKey(name, ErrBucketNameRequired));
  Cursor c(*this);
  OSTREL_TRY(bool found, c.seekLeaf(name));
  if (found) return c.isBucket() ? ErrBucketExists : ErrIncompatibleValue;
  std::unique_ptr<Bucket> child = makeEmpty(*tx_);
  OSTREL_TRY(Node * n, c.node());
  // The entry is added at once, holding a zero root and an empty leaf image. At commit putEntry
  // replaces its value and fails if the entry is missing.
  n->putValue(name, child->entryValue(), kBucketLeafFlag);
  Bucket* raw = child.get();
  children_.insert_or_assign(std::string(name), std::move(child));
  return raw;
}

Result<Bucket*> Bucket::createBucketIfNotExists(std::string_view name) {
  OSTREL_CHECK(requireWritable());
  OSTREL_TRY(Bucket * existing, bucket(name));
  if (existing != nullptr) return existing;
  // bucket also returns nullptr when the name holds a plain value; createBucket then turns that
  // case into ErrIncompatibleValue.
  return createBucket(name);
}

Status Bucket::deleteBucket(std::string_view name) {
  OSTREL_CHECK(requireWritable());
  Cursor c(*this);
  OSTREL_TRY(bool found, c.seekLeaf(name));
  if (!found) return ErrBucketNotFound;
  if (!c.isBucket()) return ErrIncompatibleValue;
  OSTREL_TRY(Bucket * child, bucket(name));
  OSTREL_CHECK(child->freeAll(0));
  // This destroys the child, so its pages are freed beforehand. Left in children_, a changed child
  // would make spill look for the entry removed below and fail the commit.
  children_.erase(children_.find(name));
  OSTREL_TRY(Node * n, c.node());
  n->del(name);
  return ok();
}

Status Bucket::freeAll(int depth) {
  // An inline bucket owns no pages; nested buckets created in this
  // transaction have none yet either.
  if (isInline()) return ok();
  return freeTree(header_.root, depth);
}

Status Bucket::freeTree(Pgid pgid, int depth) {
  // Depth carries on across buckets: from a root at 0, a leaf one level down is at 1, and a paged
  // bucket named in that leaf starts at 2.
  if (depth > kMaxNesting) return corrupt(fmt::format("page {}: buckets nested too deep", pgid));
  OSTREL_TRY(NodeRef r, ref(pgid));
  for (size_t i = 0; i < r.count(); ++i) {
    if (!r.isLeaf()) {
      OSTREL_CHECK(freeTree(r.child(i), depth + 1));
    } else if ((r.flags(i) & kBucketLeafFlag) != 0) {
      OSTREL_TRY(Bucket * child, bucket(r.key(i)));
      if (child != nullptr) OSTREL_CHECK(child->freeAll(depth + 1));
    }
  }
  // The page is freed after its elements have been walked, since the loop still reads child
  // numbers and keys from it.
  tx_->free(pgid, r.node != nullptr ? r.node->overflow() : r.page.overflow());
  return ok();
}

Result<PageView> Bucket::storedPage(Pgid pgid) {
  if (!isInline()) return tx_->page(pgid);
  // An inline bucket has a single leaf, addressed as page 0, so a reference to another number is
  // reported as damage.
  if (pgid != 0) return corrupt(fmt::format("inline bucket: reference to page {}", pgid));
  return inlinePage_;
}

Result<NodeRef> Bucket::ref(Pgid pgid) {
  if (!tx_->open()) return ErrTxClosed;
  if (auto it = nodes_.find(pgid); it != nodes_.end()) return NodeRef{it->second, {}};
  OSTREL_TRY(PageView page, storedPage(pgid));
  return NodeRef{nullptr, page};
}

Result<Node*> Bucket::node(Pgid pgid, Node* parent) {
  if (auto it = nodes_.find(pgid); it != nodes_.end()) {
    // A loaded page reached from a different parent is refused, because a node has one parent and
    // edits through it must lead up to one root.
    if (it->second->parent() != parent) return corrupt(fmt::format("page {}: referenced twice", pgid));
    return it->second;
  }
  OSTREL_TRY(PageView page, storedPage(pgid));
  Node* n = tx_->newNode(this, page.isLeaf(), parent);
  n->read(page, pgid);
  if (parent != nullptr) {
    parent->adoptChild(n);
  } else {
    // Also marks the bucket as needing a write: spill returns false for its own tree while
    // rootNode_ is null.
    rootNode_ = n;
  }
  nodes_[pgid] = n;
  return n;
}

void Bucket::forget(Node* n) {
  auto it = nodes_.find(n->pgid());
  // The entry goes only if it still maps to this node; another node registered under the same page
  // number stays.
  if (it != nodes_.end() && it->second == n) nodes_.erase(it);
}

}  // namespace ostrel::storage::kvstore::engine
