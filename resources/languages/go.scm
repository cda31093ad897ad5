; Highlighting for Go. Later patterns win over earlier ones on the same bytes.

(identifier) @variable
(field_identifier) @variable.member
(package_identifier) @namespace
(type_identifier) @type
(label_name) @label

((type_identifier) @type.builtin
  (#any-of? @type.builtin
    "any" "bool" "byte" "comparable" "complex64" "complex128" "error" "float32" "float64" "int"
    "int8" "int16" "int32" "int64" "rune" "string" "uint" "uint8" "uint16" "uint32" "uint64"
    "uintptr"))

(type_spec name: (type_identifier) @type.definition)
(parameter_declaration name: (identifier) @variable.parameter)
(variadic_parameter_declaration name: (identifier) @variable.parameter)
(const_spec name: (identifier) @constant)

(function_declaration name: (identifier) @function)
(method_declaration name: (field_identifier) @function.method)
(method_elem name: (field_identifier) @function.method)
(call_expression function: (identifier) @function.call)
(call_expression function: (selector_expression field: (field_identifier) @function.method))

((call_expression function: (identifier) @function.builtin)
  (#any-of? @function.builtin
    "append" "cap" "clear" "close" "complex" "copy" "delete" "imag" "len" "make" "max" "min"
    "new" "panic" "print" "println" "real" "recover"))

[
  "if" "else" "for" "range" "switch" "case" "default" "select" "break" "continue" "goto"
  "fallthrough" "go" "defer"
] @keyword.control

"return" @keyword.return

"func" @keyword.function

["import" "package"] @keyword.import

["var" "const"] @keyword.storage

["type" "struct" "interface" "map" "chan"] @keyword

[(true) (false)] @boolean
[(nil) (iota)] @constant.builtin

(int_literal) @number
(float_literal) @number
(imaginary_literal) @number
(rune_literal) @character
(interpreted_string_literal) @string
(raw_string_literal) @string
(escape_sequence) @string.escape
(import_spec path: (interpreted_string_literal) @string.special)

(comment) @comment

[
  "=" ":=" "+=" "-=" "*=" "/=" "%=" "&=" "|=" "^=" "<<=" ">>=" "&^="
  "+" "-" "*" "/" "%" "++" "--"
  "==" "!=" "<" ">" "<=" ">="
  "&&" "||" "!"
  "&" "|" "^" "<<" ">>" "&^" "<-" "..." "~"
] @operator

["(" ")" "[" "]" "{" "}"] @punctuation.bracket
[";" "," "." ":"] @punctuation.delimiter
