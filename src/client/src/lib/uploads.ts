// What the page lets the user upload, checked before any byte is sent: a wrong
// file or an oversized one is refused at once with a message that names it,
// instead of travelling to the back end to be refused there.

export type UploadKind = 'image' | 'audio';

interface UploadRule {
  /** File-name extensions, lower case, without the dot. */
  extensions: readonly string[];
  /** The start of an accepted declared type; an empty or generic declared type is judged by the extension. */
  typePrefix: string;
  maxBytes: number;
  /** The message for a file of another kind. */
  wrongKind: string;
}

const MB = 1024 * 1024;

export const UPLOAD_RULES: Readonly<Record<UploadKind, UploadRule>> = {
  image: {
    extensions: ['png', 'jpg', 'jpeg', 'webp'],
    typePrefix: 'image/',
    maxBytes: 20 * MB,
    wrongKind: '只能上传图片文件（png、jpg、jpeg、webp）',
  },
  audio: {
    extensions: ['mp3', 'wav', 'm4a', 'aac', 'ogg', 'flac'],
    typePrefix: 'audio/',
    maxBytes: 50 * MB,
    wrongKind: '只能上传音频文件（mp3、wav、m4a、aac、ogg、flac）',
  },
};

const GENERIC_TYPES = new Set(['', 'application/octet-stream', 'binary/octet-stream']);

const sizeText = (bytes: number) => `${(bytes / MB).toFixed(1)} MB`;

/** Why `file` cannot be uploaded as `kind`, or null when it can. */
export function uploadProblem(file: Pick<File, 'name' | 'size' | 'type'>, kind: UploadKind): string | null {
  const rule = UPLOAD_RULES[kind];
  const dot = file.name.lastIndexOf('.');
  const extension = dot < 0 ? '' : file.name.slice(dot + 1).toLowerCase();
  const declared = (file.type ?? '').toLowerCase();
  const typeOk = GENERIC_TYPES.has(declared) || declared.startsWith(rule.typePrefix);
  if (!rule.extensions.includes(extension) || !typeOk) return `「${file.name}」：${rule.wrongKind}`;
  if (file.size > rule.maxBytes) {
    return `「${file.name}」有 ${sizeText(file.size)}，单个文件不能超过 ${Math.round(rule.maxBytes / MB)} MB`;
  }
  if (file.size === 0) return `「${file.name}」是空文件，请换一个文件再试`;
  return null;
}

/**
 * Checks every chosen file before any is sent, so that one refused file
 * neither stops the others nor hides them: the files that may go, in the
 * order chosen, and one message per refused file.
 */
export function checkUploads<F extends Pick<File, 'name' | 'size' | 'type'>>(
  files: readonly F[],
  kind: UploadKind,
): { accepted: F[]; refused: string[] } {
  const accepted: F[] = [];
  const refused: string[] = [];
  for (const file of files) {
    const problem = uploadProblem(file, kind);
    if (problem) refused.push(problem);
    else accepted.push(file);
  }
  return { accepted, refused };
}
