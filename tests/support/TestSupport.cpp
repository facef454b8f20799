// Shared test helpers live in this library; see the headers next to this file.
