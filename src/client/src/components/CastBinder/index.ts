export { CastBinder, type CastBinderProps } from './CastBinder';
export { imagesForPaths, missingItems, restyleCandidates } from './castRules';
