; Highlighting for Rust. Later patterns win over earlier ones on the same bytes.

(identifier) @variable

((identifier) @constant
  (#match? @constant "^[A-Z][A-Z0-9_]+$"))

((identifier) @type
  (#match? @type "^[A-Z][a-z0-9]"))

(field_identifier) @variable.member
(shorthand_field_identifier) @variable.member
(type_identifier) @type
(primitive_type) @type.builtin
(self) @variable.builtin
(lifetime) @label
(label) @label
(crate) @namespace
(super) @namespace

(struct_item name: (type_identifier) @type.definition)
(enum_item name: (type_identifier) @type.definition)
(union_item name: (type_identifier) @type.definition)
(trait_item name: (type_identifier) @type.definition)
(type_item name: (type_identifier) @type.definition)
(enum_variant name: (identifier) @constructor)

(parameter pattern: (identifier) @variable.parameter)
(closure_parameters (identifier) @variable.parameter)

(mod_item name: (identifier) @namespace)
(scoped_identifier path: (identifier) @namespace)
(scoped_type_identifier path: (identifier) @namespace)
(use_declaration argument: (identifier) @namespace)
(scoped_use_list path: (identifier) @namespace)

(function_item name: (identifier) @function)
(function_signature_item name: (identifier) @function)
(call_expression function: (identifier) @function.call)
(call_expression function: (scoped_identifier name: (identifier) @function.call))
(call_expression function: (field_expression field: (field_identifier) @function.method))
(generic_function function: (identifier) @function.call)
(macro_definition name: (identifier) @function.macro)

(attribute_item) @attribute
(inner_attribute_item) @attribute

[
  "if" "else" "match" "for" "while" "loop" "break" "continue" "in" "await" "yield"
] @keyword.control

"return" @keyword.return

"fn" @keyword.function

["use" "mod" "extern"] @keyword.import

["const" "static" "let" "pub" "unsafe" "async" "move" "dyn" "ref" (mutable_specifier)] @keyword.storage

["struct" "enum" "union" "trait" "impl" "type" "where" "macro_rules!"] @keyword

"as" @keyword.operator

(boolean_literal) @boolean
(integer_literal) @number
(float_literal) @number
(string_literal) @string
(raw_string_literal) @string
(char_literal) @character
(escape_sequence) @string.escape

(line_comment) @comment
(block_comment) @comment
(line_comment (doc_comment)) @comment.doc
(block_comment (doc_comment)) @comment.doc

[
  "=" "+=" "-=" "*=" "/=" "%=" "&=" "|=" "^=" "<<=" ">>="
  "+" "-" "*" "/" "%"
  "==" "!=" "<" ">" "<=" ">="
  "&&" "||" "!"
  "&" "|" "^" "<<" ">>"
  "->" "=>" ".." "..=" "?" "@"
] @operator

["(" ")" "[" "]" "{" "}"] @punctuation.bracket
[";" "," "." ":" "::"] @punctuation.delimiter

; Tokens inside these constructs keep the construct's colour over the general rules above.
(macro_invocation macro: (identifier) @function.macro "!" @function.macro)
