// File-name rules shared by the library's and the voices' uploads.

/** A file name without its last extension ("a.b.png" gives "a.b"; ".png" gives ""). */
export function stripExtension(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot < 0 ? fileName : fileName.slice(0, dot);
}
