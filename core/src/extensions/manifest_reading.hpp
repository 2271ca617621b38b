// What the two halves of the manifest's reader share (manifest_reader.cpp:
// the manifest, its contributions and the actions; view_reader.cpp: views,
// blocks and their records). Only they include it: it brings in the strict
// JSON reader and with it nlohmann's full header.
//
// Each record is read through its shape: its name in messages and one row
// per key in declaration order, a row naming the key, whether it is
// required and the member it fills. `read` is overloaded for every kind of
// value a row can fill, so a row is only `{{"key"}, &field<&Record::member>}`.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "extensions/manifest.hpp"
#include "util/json_strict.hpp"

namespace vessarin::extensions::detail {

using json::FieldSpec;
using json::SourceValue;
using json::StrictDocument;

template <typename R>
using Reader = Status (*)(const StrictDocument&, const SourceValue&, R&);

template <typename R>
struct Row {
  FieldSpec spec;
  Reader<R> read;
};

// A record's rows split into its keys (what the strict reader walks) and
// their readers, index for index.
template <typename R, std::size_t N>
struct Rows {
  std::array<FieldSpec, N> fields{};
  std::array<Reader<R>, N> readers{};
};

template <typename R, std::size_t N>
constexpr Rows<R, N> rows_of(const Row<R> (&rows)[N]) {
  Rows<R, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    out.fields[i] = rows[i].spec;
    out.readers[i] = rows[i].read;
  }
  return out;
}

template <typename R>
struct Shape {
  std::string_view name;  // "struct ViewKv"
  std::span<const FieldSpec> fields;
  std::span<const Reader<R>> readers;
};

// Picks a record's shape by overload; found where the record is read.
template <typename R>
struct Tag {};

const Shape<Manifest>& shape_of(Tag<Manifest>);
const Shape<CommandContribution>& shape_of(Tag<CommandContribution>);
const Shape<ToolContribution>& shape_of(Tag<ToolContribution>);
const Shape<StatusBarContribution>& shape_of(Tag<StatusBarContribution>);
const Shape<ViewContribution>& shape_of(Tag<ViewContribution>);
const Shape<ViewTree>& shape_of(Tag<ViewTree>);
const Shape<ViewTreeNode>& shape_of(Tag<ViewTreeNode>);
const Shape<ViewForm>& shape_of(Tag<ViewForm>);
const Shape<ViewKv>& shape_of(Tag<ViewKv>);
const Shape<ViewMeter>& shape_of(Tag<ViewMeter>);
const Shape<ViewCard>& shape_of(Tag<ViewCard>);
const Shape<ViewAction>& shape_of(Tag<ViewAction>);
const Shape<McpBinding>& shape_of(Tag<McpBinding>);
const Shape<McpResultMap>& shape_of(Tag<McpResultMap>);
const Shape<ViewTableColumn>& shape_of(Tag<ViewTableColumn>);
const Shape<ViewTable>& shape_of(Tag<ViewTable>);
const Shape<ViewList>& shape_of(Tag<ViewList>);
const Shape<ViewListItem>& shape_of(Tag<ViewListItem>);

// The kinds of value a row fills. Texts accept a string only; `float` any
// number; a JSON value anything (null kept as an empty pointer); an
// optional record or action also null, meaning none.
Status read(const StrictDocument& doc, const SourceValue& v, std::string& out);
Status read(const StrictDocument& doc, const SourceValue& v, float& out);
Status read(const StrictDocument& doc, const SourceValue& v, JsonValue& out);
Status read(const StrictDocument& doc, const SourceValue& v, ExtAction& out);
Status read(const StrictDocument& doc, const SourceValue& v, ViewRefresh& out);
Status read(const StrictDocument& doc, const SourceValue& v, ViewPlacement& out);
Status read(const StrictDocument& doc, const SourceValue& v, ViewBlock& out);
Status read(const StrictDocument& doc, const SourceValue& v, ViewTableRow& out);

// A record with a shape, as an object or in the array form.
template <typename R>
  requires requires { shape_of(Tag<R>{}); }
Status read(const StrictDocument& doc, const SourceValue& v, R& out) {
  const Shape<R>& shape = shape_of(Tag<R>{});
  // Two references: small enough for the field reader to hold in place.
  return doc.read_record(v, json::RecordSpec{shape.name, shape.fields, true},
                         [&doc, &out](std::size_t field, const SourceValue& fv) {
                           return shape_of(Tag<R>{}).readers[field](doc, fv, out);
                         });
}

// The fields that take null as none: a status-bar item, an MCP binding, an
// optional action.
template <typename T>
Status read(const StrictDocument& doc, const SourceValue& v, std::optional<T>& out) {
  if (v.kind == SourceValue::Kind::Null) {
    out.reset();
    return {};
  }
  return read(doc, v, out.emplace());
}

// A list of values, each read as T, in order.
template <typename T>
Status read(const StrictDocument& doc, const SourceValue& v, std::vector<T>& out) {
  out.reserve(v.elements.size());
  return doc.read_elements(v, [&](const SourceValue& element) -> Status {
    T item{};
    if (auto st = read(doc, element, item); !st) return st;
    out.push_back(std::move(item));
    return {};
  });
}

template <typename M>
struct MemberOf;
template <typename C, typename V>
struct MemberOf<V C::*> {
  using Class = C;
};

// The row reader of one member.
template <auto M>
Status field(const StrictDocument& doc, const SourceValue& v, typename MemberOf<decltype(M)>::Class& out) {
  return read(doc, v, out.*M);
}

// Makes alternative `index` of a variant, default-constructed.
template <typename V, std::size_t... I>
void emplace_index(V& v, std::size_t index, std::index_sequence<I...>) {
  ((index == I ? (void)v.template emplace<I>() : (void)0), ...);
}
template <typename V>
void emplace_index(V& v, std::size_t index) {
  emplace_index(v, index, std::make_index_sequence<std::variant_size_v<V>>{});
}

// Reads the selected alternative of a tagged value's variant field by field.
template <typename V>
Status read_alternative_field(const StrictDocument& doc, V& kind, std::size_t field, const SourceValue& v) {
  return std::visit(
      [&](auto& record) -> Status {
        using R = std::decay_t<decltype(record)>;
        return shape_of(Tag<R>{}).readers[field](doc, v, record);
      },
      kind);
}

}  // namespace vessarin::extensions::detail
